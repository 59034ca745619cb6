#include "gui/app/crash_presenter.h"

#include <QFile>
#include <QFileDevice>
#include <QFontDatabase>
#include <QIODevice>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include <string>
#include <vector>

#include "engine/runtime/crash_dialog.h"  // the control ids
#include "platform/win32/code_pages.h"

namespace {

// The crashed side lays the dialog out for a frame of 6 by 29 pixels and a
// fixed text cell of 7 by 13 pixels; the monospaced font at 11 pixels keeps
// within that cell, so the texts fit the rectangles measured for them.
constexpr int kFrameWidth = 6;
constexpr int kFrameHeight = 29;
constexpr int kFontPixels = 11;

// A cursor over the description that never reads past its end.
class DescriptionReader {
public:
    explicit DescriptionReader(const QByteArray& bytes) : m_bytes(bytes) {}

    // The next line's words (without the line feed); false at the end or
    // for a line longer than any header can be.
    bool header(QList<QByteArray>* words)
    {
        const qsizetype end = m_bytes.indexOf('\n', m_at);
        if (end < 0 || end - m_at > 160) return false;
        *words = m_bytes.mid(m_at, end - m_at).split(' ');
        m_at = end + 1;
        return true;
    }
    // `length` bytes and the line feed after them, decoded from the ANSI
    // code page.
    bool text(qint64 length, QString* out)
    {
        if (length < 0 || length > kCrashPresenterMaxText || length + 1 > m_bytes.size() - m_at) return false;
        if (m_bytes.at(m_at + length) != '\n') return false;
        *out = decodeAnsi(m_bytes.constData() + m_at, static_cast<int>(length));
        m_at += length + 1;
        return true;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    static QString decodeAnsi(const char* bytes, int length)
    {
        if (length == 0) return QString();
        std::vector<char16_t> units(static_cast<size_t>(length));
        const int n = MultiByteToWideChar(CP_ACP, 0, bytes, length, units.data(), length);
        if (n <= 0) return QString();
        QString text = QString::fromUtf16(units.data(), n);
        // The report's lines end with CR LF.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return text;
    }

    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

bool number(const QByteArray& word, int low, int high, int* out)
{
    bool ok = false;
    const int value = word.toInt(&ok);
    if (!ok || value < low || value > high) return false;
    *out = value;
    return true;
}

}  // namespace

bool parseCrashDialogDescription(const QByteArray& bytes, CrashDialogDescription* out)
{
    if (out == nullptr) return false;
    *out = CrashDialogDescription{};
    DescriptionReader reader(bytes);
    QList<QByteArray> words;
    int width = 0, height = 0, length = 0;
    if (!reader.header(&words) || words.size() != 4 || words[0] != "DIALOG" ||
        !number(words[1], 1, kCrashPresenterMaxExtent, &width) ||
        !number(words[2], 1, kCrashPresenterMaxExtent, &height) ||
        !number(words[3], 0, kCrashPresenterMaxText, &length) || !reader.text(length, &out->title))
        return false;
    out->windowSize = QSize(width, height);
    for (;;) {
        if (!reader.header(&words)) return false;
        if (words.size() == 1 && words[0] == "END") return reader.atEnd();
        if (words.size() != 7 || words[0] != "CONTROL" || out->controls.size() >= kCrashPresenterMaxControls)
            return false;
        CrashDialogControl control;
        int x = 0, y = 0, cx = 0, cy = 0;
        if (!number(words[1], 0, 0xFFFF, &control.id) || !number(words[2], 0, kCrashPresenterMaxExtent, &x) ||
            !number(words[3], 0, kCrashPresenterMaxExtent, &y) || !number(words[4], 0, kCrashPresenterMaxExtent, &cx) ||
            !number(words[5], 0, kCrashPresenterMaxExtent, &cy) ||
            !number(words[6], 0, kCrashPresenterMaxText, &length) || !reader.text(length, &control.text))
            return false;
        control.rect = QRect(x, y, cx, cy);
        out->controls.append(control);
    }
}

CCrashPresenterDialog::CCrashPresenterDialog(const CrashDialogDescription& description, QIODevice* answers,
                                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_answers(answers)
{
    setWindowTitle(description.title);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(kFontPixels);
    setFont(font);
    QRect used;
    for (const CrashDialogControl& c : description.controls) {
        QWidget* widget = nullptr;
        switch (c.id) {
        case kCrashIdIcon: {
            auto* icon = new QLabel(this);
            icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(c.rect.size()));
            widget = icon;
            break;
        }
        case kCrashIdReport: {
            auto* report = new QPlainTextEdit(this);
            report->setReadOnly(true);
            report->setLineWrapMode(QPlainTextEdit::NoWrap);
            report->setPlainText(c.text);
            widget = report;
            break;
        }
        case kCrashIdCompose:
        case kCrashIdClose: {
            auto* button = new QPushButton(c.text, this);
            button->setAutoDefault(false);
            button->setDefault(c.id == kCrashIdCompose);
            const int id = c.id;
            connect(button, &QPushButton::clicked, this, [this, id] { answer(id); });
            widget = button;
            break;
        }
        default: {
            auto* label = new QLabel(c.text, this);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            widget = label;
            break;
        }
        }
        widget->setGeometry(c.rect);
        used |= c.rect;
        m_controls.append({c.id, widget});
    }
    // The client area as the crashed side sized it, never smaller than what
    // the controls take.
    const QSize client(description.windowSize.width() - kFrameWidth, description.windowSize.height() - kFrameHeight);
    setFixedSize(client.expandedTo(QSize(used.right() + 1, used.bottom() + 1)));
}

QWidget* CCrashPresenterDialog::control(int id) const
{
    for (const auto& [controlId, widget] : m_controls)
        if (controlId == id) return widget;
    return nullptr;
}

void CCrashPresenterDialog::answer(int id)
{
    if (m_answers != nullptr) {
        m_answers->write(QByteArray::number(id) + '\n');
        // A pipe's writes wait in Qt's buffer until flushed.
        if (auto* file = qobject_cast<QFileDevice*>(m_answers)) file->flush();
    }
    if (id == kCrashIdClose || id == kCrashIdEscape) QDialog::done(0);
}

// Escape and the window's close button both come here.
void CCrashPresenterDialog::reject() { answer(kCrashIdEscape); }

int runCrashPresenter(QIODevice* input, QIODevice* answers, CrashPresenterShown shown)
{
    if (input == nullptr) return 1;
    QByteArray bytes;
    // The description ends when the crashed side closes the pipe; reading
    // stops at a bound a real description never reaches.
    constexpr qint64 kMaxDescription = qint64{kCrashPresenterMaxText} * 4;
    while (bytes.size() <= kMaxDescription) {
        const QByteArray piece = input->read(64 * 1024);
        if (piece.isEmpty()) break;
        bytes += piece;
    }
    CrashDialogDescription description;
    if (!parseCrashDialogDescription(bytes, &description)) return 1;
    CCrashPresenterDialog dialog(description, answers);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (shown != nullptr) shown(&dialog);
    if (dialog.isVisible()) dialog.exec();
    return 0;
}

int runCrashPresenterOnStandardStreams(CrashPresenterShown shown)
{
    QFile input;
    QFile answers;
    if (!input.open(0, QIODevice::ReadOnly) || !answers.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered)) return 1;
    return runCrashPresenter(&input, &answers, shown);
}
