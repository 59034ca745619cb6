// Opening image files as drives of the drive list: the wizard's drive page
// asks for image files and opens each one, asking for the password of an
// enciphered image until it opens or the user gives up. An image file is
// open once: a second opening of the same file (its canonical path, so
// also through a link) is refused.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "gui/vfs/virtual_path.h"

class IRInterface;
class IRVfs;

// The status of an image that needs a password, or whose password is wrong.
constexpr uint32_t kStatusImagePasswordNeeded = 0x13440000;

// Whether an image drive opened from this file is in the drive list;
// `source` is the engine VFS the path belongs to (null: the local one).
bool isImageFileOpen(IRInterface* source, const QString& path);

// Opens the file as an image drive: the new drive index, or -1 with the
// engine's status (0x13440000: a password is needed or wrong) and whether
// the file was open already. The password is bytes of the ANSI code page
// (at most 10240 are used).
int openImageFileAsDrive(const QString& path, IRVfs* source, const QByteArray& password, bool* alreadyOpen,
                         uint32_t* status, bool rebuild);

// Opens one chosen file, asking for its password while the engine says
// one is needed or wrong, and showing why it could not be opened: the
// drive index of the image's disk (also for an image that comes in as an
// image computer holding it), -1, or kAlreadyOpenImage after the warning
// that it is open.
constexpr int kAlreadyOpenImage = -2;
int openImageFile(const VirtualPathPtr& file, QWidget* drivePage);

// Asks for image files and opens them; the drive index of the disk of the
// one opened last, or -1.
int openImageFiles(QWidget* drivePage);
