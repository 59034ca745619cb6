/*
 * Checks how a header shares its width among its sections: a section gets a percentage of the
 * width, cut to whole pixels, or its own minimum if that is larger. Percentages and minimums are
 * registered first; a change of width or an explicit updateSectionSizes then applies them, and the
 * tests read the resulting sizes back.
 */
#include "gui/widgets/sizeable_header_view.h"

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <memory>

#include "gui/testing/grab.h"

namespace {

struct HeaderFixture {
    HeaderFixture(int columns)
    {
        model.setColumnCount(columns);
        model.setRowCount(3);
        for (int c = 0; c < columns; ++c) model.setHeaderData(c, Qt::Horizontal, QStringLiteral("Column %1").arg(c));
        header = std::make_unique<CSizeableHeaderView>(Qt::Horizontal);
        header->setModel(&model);
        header->show();
    }
    std::vector<int> sizes() const
    {
        std::vector<int> out;
        for (int i = 0; i < header->count(); ++i) out.push_back(header->sectionSize(i));
        return out;
    }
    QStandardItemModel model;
    std::unique_ptr<CSizeableHeaderView> header;
};

TEST(SizeableHeaderView, SectionsFollowTheWidthAboveTheirMinimums)
{
    HeaderFixture f(5);
    f.header->setStretchLastSection(false);
    // The shares add up to 100, so at 500 pixels they fill the header exactly. At 300 the 13
    // percent sections would get 39 and are lifted to 40, which makes the total 302.
    for (auto [percent, minimum] : {std::pair{44, 100}, {20, 50}, {10, 30}, {13, 40}, {13, 40}})
        f.header->addSectionSize(percent, minimum);
    f.header->resize(500, 24);
    EXPECT_EQ(f.sizes(), (std::vector<int>{220, 100, 50, 65, 65}));
    qm_testing::grabWidget(f.header.get(), QStringLiteral("CSizeableHeaderView"));
    f.header->resize(300, 24);
    EXPECT_EQ(f.sizes(), (std::vector<int>{132, 60, 30, 40, 40}));
    // A height change leaves the sections alone.
    f.header->resizeSection(0, 77);
    f.header->resize(300, 40);
    EXPECT_EQ(f.sizes()[0], 77);
    f.header->updateSectionSizes();
    EXPECT_EQ(f.sizes()[0], 132);
}

TEST(SizeableHeaderView, SizeForWidthTruncates)
{
    CSizeableHeaderView header(Qt::Horizontal);
    header.addSectionSize(33, 0);
    header.addSectionSize(35, 10);
    // 33 * 199 / 100 is 65.67, cut to 65. Below, 35 percent of 20 is 7, so the minimum of 10 wins.
    EXPECT_EQ(header.sectionSizeFor(0, 199), 65);
    EXPECT_EQ(header.sectionSizeFor(1, 20), 10);
    EXPECT_EQ(header.sectionSizeFor(1, 100), 35);
    header.clearSectionSizes();
    EXPECT_EQ(header.sectionSizeFor(0, 199), 0);
}

}  // namespace
