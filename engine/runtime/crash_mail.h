// Mailing the crash report. The report goes to the user's mail program
// through "xdg-email" (the command can be replaced: SetCrashMailCommand, or
// the environment variable QM_CRASH_MAIL_COMMAND): the report text is larger
// than one command argument may be, so it is written to a new file of the
// temporary folder (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) and attached; the
// dump file is attached too when it is not embedded in the report. The
// command is run as
//   <command> --utf8 --subject <subject> --attach <report file>
//             [--attach <dump file>] [<recipient>]
// and mailing succeeded when it exits with 0. The files stay: the mail
// program reads them after the command returned (the report file remains in
// the temporary folder, readable only by the user).
#pragma once

#include "platform/win32/win_types.h"

// One attachment; a list ends with an entry whose path or name is null.
struct CrashMailAttachment {
    const char* path;
    const char* fileName;  // the name the attachment is meant to carry ("minidump.dmp")
};

// Replaces the mail command (null: the default "xdg-email"); the text must
// stay valid. The environment variable, when set, wins over the default but
// not over a command set here.
void SetCrashMailCommand(const char* command) noexcept;

// Sends the mail: true when the mail command ran and exited with 0. At most
// 16 attachments are passed.
bool SendCrashMail(const char* recipient, const char* subject, const char* body,
                   const CrashMailAttachment* attachments) noexcept;

// Starts the mail thread (the Compose button); false when it could not be
// started. With a mail thread already running (stage above 2) the new thread
// shows the failure text and ends.
bool StartCrashMailThread() noexcept;
// The mail thread's work: stage 3, the mail, the failure text on failure,
// stage 2.
unsigned CrashMailThread(void* argument);
// Waits at most the milliseconds for the last started mail thread to end;
// true when none runs any more.
bool WaitCrashMailThread(unsigned timeoutMs) noexcept;
// Thread id of the running mail thread, 0 when none runs.
DWORD CrashMailThreadId() noexcept;
// True once a mail with the dump file attached was handed to the mail
// program: the dump file must then stay.
bool CrashMailKeepsDump() noexcept;
// Shows the mail failure text (crash text 5, captioned with the product
// text) on the standard error output.
void ShowCrashMailFailure() noexcept;
