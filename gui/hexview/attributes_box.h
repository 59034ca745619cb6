// HEXView::CAttributesBox: lists the data sources (attributes or streams)
// of the viewed object and reports the one the user picks; refilling never
// reports a choice.
#pragma once

#include <QComboBox>

class CHexDocument;

namespace HEXView {

class CAttributesBox : public QComboBox {
    Q_OBJECT
public:
    explicit CAttributesBox(QWidget* parent = nullptr);
    ~CAttributesBox() override;

    // Fills from the document's streams; true with at least two.
    bool fill(CHexDocument* document);

signals:
    void attributeChanged(int index);

private slots:
    void _onCurrentIndexChanged(int index);

private:
    bool m_updating = false;
};

}  // namespace HEXView
