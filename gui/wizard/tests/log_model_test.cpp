// The log model's ring, its refresh protocol and what its cells show.
#include "gui/wizard/log_model.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QImage>
#include <QSignalSpy>

namespace {

// The record text of every row, in row order.
QStringList rowTexts(const CLogModel& model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.data(model.index(row, 3), Qt::DisplayRole).toString();
    return texts;
}

// The texts are consecutive numbers, so the row texts alone tell which records the ring kept and
// in what order. The rows appear only after the caller's refresh().
void addNumbered(CLogModel& model, int first, int count)
{
    for (int i = first; i < first + count; ++i) model.addRecord(0x1, 0, QString::number(i));
}

// The texts a ring should show, from first to first + count - 1: numbers(4, 3000) runs from "4" to
// "3003".
QStringList numbers(int first, int count)
{
    QStringList out;
    for (int i = first; i < first + count; ++i) out << QString::number(i);
    return out;
}

TEST(LogModel, RecordsBecomeRowsAtTheNextRefreshAsOneBlock)
{
    CLogModel model(3000, nullptr);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &CLogModel::modelChanged);
    addNumbered(model, 1, 5);
    EXPECT_EQ(model.rowCount(), 0) << "the views hear of records only at a refresh";
    EXPECT_TRUE(model.isEmpty());
    model.refresh();
    // Five records make a single insertion covering rows 0 to 4, not five insertions of one row.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    ASSERT_EQ(changed.count(), 1);
    // The two arguments match the row count before and after the refresh: 0 and 5 here, 3000 and
    // 3000 once the ring is full.
    EXPECT_EQ(changed[0][0].toUInt(), 0u);
    EXPECT_EQ(changed[0][1].toUInt(), 5u);
    EXPECT_EQ(rowTexts(model), numbers(1, 5));
    model.refresh();
    EXPECT_EQ(changed.count(), 1) << "nothing new, no signal";
}

TEST(LogModel, AFullRingReplacesTheOldestAndReportsChangedRows)
{
    CLogModel model(3000, nullptr);
    addNumbered(model, 1, 3000);
    model.refresh();
    // The spies come after the filling refresh, so they count only what the records past the
    // capacity cause.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy changed(&model, &CLogModel::modelChanged);
    addNumbered(model, 3001, 1);
    model.refresh();
    EXPECT_EQ(model.rowCount(), 3000);
    // A full ring has no row to insert: record 3001 takes the place of record 1 and the views
    // learn of it through dataChanged alone.
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_EQ(dataChanged.count(), 1);
    EXPECT_EQ(dataChanged[0][0].toModelIndex().row(), 2999);
    EXPECT_EQ(dataChanged[0][1].toModelIndex().row(), 2999);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toUInt(), 3000u);
    EXPECT_EQ(changed[0][1].toUInt(), 3000u);
    // Row 0 is the oldest record kept. With 3001 records in 3000 places record 1 is gone and
    // record 2 leads.
    EXPECT_EQ(model.data(model.index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("2"));
    EXPECT_EQ(model.data(model.index(2999, 3), Qt::DisplayRole).toString(), QStringLiteral("3001"));
    // Two more: the rows since the last insertion (three records) change.
    addNumbered(model, 3002, 2);
    model.refresh();
    ASSERT_EQ(dataChanged.count(), 2);
    // 3000 - 3 = 2997: record 3001, reported by the refresh before, is counted again with 3002 and
    // 3003.
    EXPECT_EQ(dataChanged[1][0].toModelIndex().row(), 2997);
    EXPECT_EQ(rowTexts(model), numbers(4, 3000));
}

TEST(LogModel, ClearEmptiesAtOnceAndStaysQuiet)
{
    CLogModel model(10, nullptr);
    addNumbered(model, 1, 4);
    model.refresh();
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &CLogModel::modelChanged);
    // Unlike an added record, a clear does not wait for refresh(): the reset is signalled and the
    // rows are gone when the call returns.
    model.clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    model.refresh();
    EXPECT_EQ(changed.count(), 0) << "a clear with no new records signals nothing";
    addNumbered(model, 5, 2);
    model.refresh();
    EXPECT_EQ(rowTexts(model), numbers(5, 2));
}

TEST(LogModel, ACapacityChangeKeepsTheNewestInAgeOrder)
{
    // firstKept and kept describe the rows right after the capacity change: the number of the
    // oldest record left and how many follow in sequence, itself included.
    struct Case {
        const char* what;
        int capacity, added, newCapacity;
        int firstKept, kept;
    };
    // Eight records in a ring of 5 leave 4 to 8. Cut to 3 it keeps 6 to 8; raised to 10 it keeps
    // all five, as the dropped ones do not come back. Four records cut to 2 leave 3 and 4.
    const Case cases[] = {
        {"wrapped ring cut down", 5, 8, 3, 6, 3},   {"wrapped ring raised", 5, 8, 10, 4, 5},
        {"ring not full raised", 5, 3, 10, 1, 3},   {"ring not full cut below its size", 5, 4, 2, 3, 2},
        {"zero keeps the capacity", 5, 8, 0, 4, 5},
    };
    for (const Case& c : cases) {
        CLogModel model(c.capacity, nullptr);
        addNumbered(model, 1, c.added);
        model.refresh();
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setCapacity(c.newCapacity);
        // One reset is expected in every case, also where 0 leaves the capacity as it was.
        EXPECT_EQ(reset.count(), 1) << c.what;
        EXPECT_EQ(rowTexts(model), numbers(c.firstKept, c.kept)) << c.what;
        // The ring goes on in age order after the change.
        const uint64_t capacity = model.capacity();
        // As many new records as the ring holds push out all the old ones. After the cut to 3
        // these are 9, 10 and 11. The count is taken from the model because a requested 0 leaves
        // 5, which gives 9 to 13.
        addNumbered(model, c.added + 1, int(capacity));
        model.refresh();
        EXPECT_EQ(rowTexts(model), numbers(c.added + 1, int(capacity))) << c.what;
    }
    CLogModel model(0, nullptr);
    EXPECT_EQ(model.capacity(), 1000u) << "capacity 0 keeps 1000";
    model.setCapacity(-1);
    EXPECT_EQ(model.capacity(), 1000u);
}

// QIcon has no equality operator, so icons are compared by the pixels they draw at one fixed size.
QImage iconImage(const QVariant& value) { return value.value<QIcon>().pixmap(16, 16).toImage(); }

TEST(LogModel, CellsShowSourceDateTimeAndTextWithTheSeverityIcon)
{
    struct Case {
        uint32_t flags;
        const char* type;
        const char* icon;  // null: no icon
    };
    // The low bits pick the icon and the higher ones the type. Where several are set, 0x4 wins
    // over 0x2 in 0x6, and the lowest source bit wins: 0x400 over 0x2000 in 0x2401, 0x100 over
    // 0x8000 in 0x8102, 0x1000 over 0x2000 in 0x3000.
    const Case cases[] = {
        {0x1, "System", ":/logview/log_info.png"},
        {0x6, "System", ":/logview/log_critical.png"},
        {0x2, "System", ":/logview/log_attention.png"},
        {0x20, "System", ":/logview/log_dedbuginfo.png"},
        {0x0, "System", nullptr},
        {0x2401, "Disk", ":/logview/log_info.png"},
        {0x4004, "File", ":/logview/log_critical.png"},
        {0x8102, "Debug Mode", ":/logview/log_attention.png"},
        {0x3000, "Partition", nullptr},
    };
    CLogModel model(100, nullptr);
    // 2012-11-07 14:05:09 UTC; the tests run with TZ=UTC.
    for (const Case& c : cases) model.addRecord(c.flags, 1352297109u, QStringLiteral("text %1").arg(c.flags, 0, 16));
    model.refresh();
    ASSERT_EQ(model.rowCount(), int(std::size(cases)));
    EXPECT_EQ(model.columnCount(), 4);
    const QDateTime when(QDate(2012, 11, 7), QTime(14, 5, 9), Qt::UTC);
    // The expected texts are made with the system locale's short formats, so the test holds
    // whatever the machine's date and time formats are.
    const QString date = QLocale::system().toString(when.toLocalTime().date(), QLocale::ShortFormat);
    const QString time = QLocale::system().toString(when.toLocalTime().time(), QLocale::ShortFormat);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(model.data(model.index(row, 0), Qt::DisplayRole).toString(), QString::fromLatin1(c.type));
        EXPECT_EQ(model.data(model.index(row, 1), Qt::DisplayRole).toString(), date);
        EXPECT_EQ(model.data(model.index(row, 2), Qt::DisplayRole).toString(), time);
        EXPECT_EQ(model.data(model.index(row, 3), Qt::DisplayRole).toString(),
                  QStringLiteral("text %1").arg(c.flags, 0, 16));
        const QVariant icon = model.data(model.index(row, 0), Qt::DecorationRole);
        if (c.icon == nullptr) {
            EXPECT_FALSE(icon.isValid());
        } else {
            ASSERT_TRUE(icon.isValid());
            const QImage expected = QIcon(QString::fromLatin1(c.icon)).pixmap(16, 16).toImage();
            // An icon that cannot be loaded gives a null image, and two null images compare equal,
            // so the comparison below would prove nothing without this check.
            ASSERT_FALSE(expected.isNull()) << c.icon << " is compiled in";
            EXPECT_EQ(iconImage(icon), expected);
        }
        EXPECT_FALSE(model.data(model.index(row, 1), Qt::DecorationRole).isValid());
        ++row;
    }
    // The table has nine rows, so row 9 is the first past the end. Such a row, a fifth column and
    // an invalid index all have to give an invalid value.
    EXPECT_FALSE(model.data(model.index(int(std::size(cases)), 3), Qt::DisplayRole).isValid()) << "beyond the rows";
    EXPECT_FALSE(model.data(model.index(0, 4), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
    const QStringList headers = {"Type", "Date", "Time", "Text"};
    for (int section = 0; section < 4; ++section)
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), headers[section]);
}

}  // namespace
