#include "gui/hexview/hex_view_registrar.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

using HEXView::_private::CHexViewRegistar;

TEST(HexViewRegistar, OneInstanceListsOpenViewersOnce)
{
    CHexViewRegistar& registrar = CHexViewRegistar::instance();
    EXPECT_EQ(&registrar, &CHexViewRegistar::instance());
    auto first = std::make_unique<QWidget>();
    QWidget second;
    registrar.addViewer(first.get());
    registrar.addViewer(&second);
    registrar.addViewer(first.get());
    registrar.addViewer(nullptr);
    EXPECT_EQ(registrar.viewers(), (QList<QWidget*>{first.get(), &second}));

    // A viewer destroyed without unregistering is no longer listed.
    first.reset();
    EXPECT_EQ(registrar.viewers(), QList<QWidget*>{&second});
    registrar.removeViewer(&second);
    EXPECT_TRUE(registrar.viewers().isEmpty());
}
