// Display classes: CExtLabel, a rich-text label whose height follows its
// width (one line, or wrapped at words or anywhere), with its text width
// and its height for the last width asked cached; CMultilineTruncatedQLine, one blue line per text, each
// cut with an ellipsis to the widget's width; SelfRaisedMessageBox, the
// message box of the start-up notice.
#pragma once

#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTextOption>
#include <QWidget>

class CExtLabel : public QWidget {
public:
    // Wrap modes: 0 one line, 1 at word boundaries, 2 anywhere.
    CExtLabel(const QString& text, int wrapMode, QWidget* parent = nullptr);
    // Empty and hidden until it gets a text.
    explicit CExtLabel(int wrapMode, QWidget* parent = nullptr);
    ~CExtLabel() override;

    QString text() const { return m_text; }
    int wrapMode() const { return m_wrapMode; }
    void setText(const QString& text);
    void setWrapMode(int mode);
    virtual void setTextFont(const QFont& font);
    void relayout();
    int textWidth();
    QTextOption textOption() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void dropCaches();

    QString m_text;
    int m_wrapMode;
    mutable int m_height = -1;
    mutable int m_heightWidth = -1;  // the width m_height was laid out for
    mutable int m_textWidth = -1;
};

class CMultilineTruncatedQLine : public QWidget {
public:
    explicit CMultilineTruncatedQLine(const QStringList& texts, QWidget* parent = nullptr);
    ~CMultilineTruncatedQLine() override;

    void setLines(const QStringList& texts);
    void setLinesFont(const QFont& font);
    QList<QLabel*> labels() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Line {
        QLabel* label;
        QString text;
    };
    QList<Line> m_lines;
};

class SelfRaisedMessageBox : public QMessageBox {
public:
    SelfRaisedMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                         QWidget* parent = nullptr);
    ~SelfRaisedMessageBox() override;
};
