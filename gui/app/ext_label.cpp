/*
 * Shows rich text in a label that sets its own height, and rows of blue text cut to the widget's
 * width. In CExtLabel each change of text, font or wrap mode drops the cached measures and then
 * runs relayout, which measures again and fixes the height; a resize fixes it again for the new
 * width. CMultilineTruncatedQLine keeps the full texts beside its labels, so every resize or font
 * change can cut them afresh.
 */
#include "gui/app/ext_label.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

CExtLabel::CExtLabel(const QString& text, int wrapMode, QWidget* parent)
    : QWidget(parent), m_text(text), m_wrapMode(wrapMode)
{
    setMinimumWidth(50);
    setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::Label));
}

CExtLabel::CExtLabel(int wrapMode, QWidget* parent) : CExtLabel(QString(), wrapMode, parent) { hide(); }

CExtLabel::~CExtLabel() = default;

// -1 marks a measure as not taken. This must run before relayout, which would otherwise reuse
// sizes of the old text, font or wrap mode.
void CExtLabel::dropCaches()
{
    m_height = -1;
    m_heightWidth = -1;
    m_textWidth = -1;
}

void CExtLabel::setText(const QString& text)
{
    if (text != m_text) dropCaches();
    m_text = text;
    if (m_text.isEmpty()) {
        hide();
    } else {
        show();
        relayout();
    }
}

void CExtLabel::setWrapMode(int mode)
{
    if (mode != m_wrapMode) dropCaches();
    m_wrapMode = mode;
    relayout();
}

void CExtLabel::setTextFont(const QFont& font)
{
    setFont(font);
    dropCaches();
    relayout();
}

// adjustSize takes the size hint first, so a wrapped label reads its new width when the height is
// then fixed.
void CExtLabel::relayout()
{
    adjustSize();
    setFixedHeight(heightForWidth(textWidth()));
    repaint();
}

// A wrapped label takes the width it has been given; an unwrapped one asks for the width of its
// text plus the margins, measured once and then cached.
int CExtLabel::textWidth()
{
    if (m_wrapMode != 0) return width();
    if (m_textWidth < 0) {
        const QMargins margins = contentsMargins();
        m_textWidth = fontMetrics().boundingRect(m_text).width() + qMax(margins.left(), 0) + qMax(margins.right(), 0);
    }
    return m_textWidth;
}

QTextOption CExtLabel::textOption() const
{
    QTextOption option;
    option.setWrapMode(m_wrapMode == 1   ? QTextOption::WordWrap
                       : m_wrapMode == 2 ? QTextOption::WrapAnywhere
                                         : QTextOption::NoWrap);
    return option;
}

int CExtLabel::heightForWidth(int width) const
{
    // Without wrapping the text is one line whatever the width: its height
    // is the laid-out document's. (The widget's current height would do
    // only once it had been sized; a label first laid out while hidden or
    // empty keeps a height of 0, and its line never shows.) A wrapped text
    // is laid out again for each new width: a height kept from another
    // width cuts the lines of a narrowed label or leaves a gap under a
    // widened one.
    if (m_wrapMode == 0) width = -1;
    // Both tests are needed: m_heightWidth also starts at -1, the width used for unwrapped text,
    // so the width alone would let the initial height of -1 pass as a result. A text width of -1
    // tells the document to set no limit.
    if (m_height < 0 || m_heightWidth != width) {
        QTextDocument document;
        document.setHtml(m_text);
        document.setDefaultFont(font());
        document.setDefaultTextOption(textOption());
        document.setTextWidth(width);
        m_height = int(document.documentLayout()->documentSize().height());
        m_heightWidth = width;
    }
    return m_height;
}

QSize CExtLabel::sizeHint() const
{
    // textWidth fills its cache and is not const, hence the cast.
    auto* self = const_cast<CExtLabel*>(this);
    const int w = self->textWidth();
    return QSize(w, heightForWidth(w));
}

QSize CExtLabel::minimumSizeHint() const
{
    auto* self = const_cast<CExtLabel*>(this);
    return QSize(minimumWidth(), m_wrapMode != 0 ? heightForWidth(self->textWidth()) : minimumHeight());
}

void CExtLabel::resizeEvent(QResizeEvent* event)
{
    // Fixing the height can cause another resize event. That one has the same width, so the cached
    // height comes back, nothing changes and the sequence ends.
    setFixedHeight(heightForWidth(event->size().width()));
    updateGeometry();
}

void CExtLabel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QTextDocument document;
    // The document is set up with the same text, font and wrap options as in heightForWidth, so
    // the lines break by the same rules as when measured.
    document.setHtml(m_text);
    document.setDefaultFont(font());
    document.setDefaultTextOption(textOption());
    document.setTextWidth(event->rect().width());
    document.setDocumentMargin(0);
    document.documentLayout()->draw(&painter, QAbstractTextDocumentLayout::PaintContext());
}

CMultilineTruncatedQLine::CMultilineTruncatedQLine(const QStringList& texts, QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    grid->addLayout(box, 0, 0, Qt::AlignRight);
    for (const QString& text : texts) {
        // The labels start empty; the texts appear with the first resize or call of setLines.
        auto* label = new QLabel(this);
        box->addWidget(label);
        m_lines.append({label, text});
    }
}

CMultilineTruncatedQLine::~CMultilineTruncatedQLine() = default;

QList<QLabel*> CMultilineTruncatedQLine::labels() const
{
    QList<QLabel*> result;
    for (const Line& line : m_lines) result.append(line.label);
    return result;
}

// Cuts always start from the stored full text, so a widened widget regains what a narrow one lost.
// Passing an empty list therefore just cuts the present texts again, which is how the font change
// and the resize use it.
void CMultilineTruncatedQLine::setLines(const QStringList& texts)
{
    // Extra texts have no line to go to; a shorter list keeps the texts.
    if (texts.size() >= m_lines.size())
        for (qsizetype i = 0; i < m_lines.size(); ++i) m_lines[i].text = texts[i];
    for (Line& line : m_lines) {
        const QString elided = line.label->fontMetrics().elidedText(line.text, Qt::ElideRight, width());
        line.label->setText(QStringLiteral("<FONT COLOR=\"#0000FF\">") + elided + QStringLiteral("</FONT>"));
    }
}

void CMultilineTruncatedQLine::setLinesFont(const QFont& font)
{
    setFont(font);
    // The cut is measured with each label's own font, so the labels get the new font before the
    // lines are cut again.
    for (Line& line : m_lines) line.label->setFont(font);
    setLines(QStringList());
}

void CMultilineTruncatedQLine::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setLines(QStringList());
}

SelfRaisedMessageBox::SelfRaisedMessageBox(Icon icon, const QString& title, const QString& text,
                                           StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
}

SelfRaisedMessageBox::~SelfRaisedMessageBox() = default;
