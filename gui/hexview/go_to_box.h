// HEXView::CGoToBox: the editable box in which the user types where to go:
// an offset (hexadecimal, or decimal with a unit) or a sector number,
// validated while typed. While empty and without focus it shows a gray
// hint.
#pragma once

#include <QComboBox>
#include <QPalette>

class QRegularExpressionValidator;

namespace HEXView {

class CGoToBox : public QComboBox {
    Q_OBJECT
public:
    explicit CGoToBox(QWidget* parent = nullptr);
    ~CGoToBox() override;

    // 0 offset, 1 sectors; false for any other value.
    bool setMode(int m);
    int mode() const { return m_mode; }
    bool hintShown() const { return m_hintShown; }
    // Whether the text is acceptable in the current mode.
    bool isAcceptable(const QString& text) const;

signals:
    void onValidTextChanged(QString validText);

public slots:
    void _currentTextChanged(QString currText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showHint();
    QRegularExpressionValidator* validator(int m) const;

    int m_mode = 0;
    QRegularExpressionValidator* m_offsetValidator;
    QRegularExpressionValidator* m_sectorValidator;
    bool m_hintShown = true;
    bool m_pressSwallowed = false;
    QPalette m_normalPalette;
    QPalette m_hintPalette;
};

}  // namespace HEXView
