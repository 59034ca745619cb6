// CDropDownTree: a combo box for choosing a folder location whose pop-up is
// a tree: the root locations and, below the one that holds the current
// path, the chain of folders down to it. The first row sums up the current
// location for the closed box. Picking a row reports its path.
#pragma once

#include <QComboBox>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QTreeWidget>

class CDropDownTreeView : public QTreeWidget {
public:
    explicit CDropDownTreeView(QWidget* parent = nullptr);
    ~CDropDownTreeView() override;

protected:
    // Every row one indentation step further left, across the whole width.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CDropDownTree : public QComboBox {
    Q_OBJECT
public:
    struct Location {
        QString path;
        QString text;
        QIcon icon;
    };

    explicit CDropDownTree(QWidget* parent = nullptr);

    void addLocation(const Location& location);
    void setCurrentPath(const QString& path);
    QString currentPath() const { return m_currentPath; }
    void clear();

    CDropDownTreeView* treeView() const { return m_tree; }
    // The path a row stands for; empty for the summary row.
    QString itemPath(QTreeWidgetItem* item) const { return m_itemPaths.value(item); }

signals:
    void onSelectPath(QString strPath);

private slots:
    void _onRowSelected(int idx);

private:
    void rebuild();

    CDropDownTreeView* m_tree;
    QList<Location> m_locations;
    QString m_currentPath;
    QHash<QTreeWidgetItem*, QString> m_itemPaths;
    bool m_updating = false;
};
