// The crash dialog's presenter: a crashed process runs no event loop, so it
// describes its dialog on a pipe to the small program quillcrash, which
// shows it with Qt Widgets and answers the pressed control's id, one per
// line (1 Compose, 8 Close, 2 Escape or the window's close button). The
// description is
//   DIALOG <width> <height> <title length>\n<title>\n
//   CONTROL <id> <x> <y> <cx> <cy> <text length>\n<text>\n   (each control)
//   END\n
// in pixels (the window's size with its frame, the controls in its client
// area) with texts in the ANSI code page. It is read as hostile input:
// counts, sizes and lengths are bounded and a bad description shows
// nothing, which the crashed side takes as Escape.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QIODevice;

struct CrashDialogControl {
    int id = 0;
    QRect rect;
    QString text;
};

struct CrashDialogDescription {
    QSize windowSize;
    QString title;
    QList<CrashDialogControl> controls;
};

// Bounds of what a description may hold.
constexpr int kCrashPresenterMaxControls = 16;
constexpr int kCrashPresenterMaxText = 1 << 20;
constexpr int kCrashPresenterMaxExtent = 16384;

// Parses a whole description; false for anything malformed or out of
// bounds (out is then unspecified).
bool parseCrashDialogDescription(const QByteArray& bytes, CrashDialogDescription* out);

// The crash dialog as the description lays it out: an error icon, the
// texts as labels, the report in a read-only text box and the two buttons.
// Each press is written to `answers` at once; Compose leaves the dialog
// open, Close and Escape end it.
class CCrashPresenterDialog : public QDialog {
    Q_OBJECT

public:
    CCrashPresenterDialog(const CrashDialogDescription& description, QIODevice* answers, QWidget* parent = nullptr);

    // The widget made for a control id, or null.
    QWidget* control(int id) const;

public slots:
    void reject() override;

private:
    void answer(int id);

    QIODevice* m_answers;
    QList<QPair<int, QWidget*>> m_controls;
};

// The program's routine: reads the description from `input` to its end,
// shows the dialog and answers on `answers`. 0 when the dialog was shown,
// 1 for a description that could not be read. With `shown` set, it is
// called with the dialog once it is visible (a test drives it from there).
using CrashPresenterShown = void (*)(CCrashPresenterDialog* dialog);
int runCrashPresenter(QIODevice* input, QIODevice* answers, CrashPresenterShown shown = nullptr);
// The same over the standard input and output, as the program runs it.
int runCrashPresenterOnStandardStreams(CrashPresenterShown shown = nullptr);
