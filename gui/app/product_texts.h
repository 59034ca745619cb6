// The product's name and version as windows, boxes and logs show them, and
// engine file times as QDateTime values.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

#include "engine/objects/product_context.h"
#include "engine/objects/product_identity.h"

// The product's display name followed by:
//   form 2: " 2.0.9721" (compact) or " 2.0 (build: 9721)";
//   form 3: adds the build date, "/<date>" or " (build: 9721/<date>)";
//   form 4: adds the revision, "/<date>/1000" or " (build: 9721/<date> rev. 1000)";
//   form 1: " 2.0" (no caller asks for it); form 0 and any other: nothing.
// The long forms are translated in the context "stubs".
QString productNameWithVersion(int form, bool compact);

// The engine's display name of the current product.
QString applicationNameFromEngine();

// The build date in the system's short date format. The engine keeps it as
// local midnight in seconds since 1970 and it is split without a zone, so a
// zone ahead of UTC shows the day before.
QString buildDateText();

// A file time (100 ns since 1601) as a UTC QDateTime, to the whole second.
QDateTime dateTimeFromFileTime(uint64_t fileTime);

// The engine's product record (kind 1) of the current identity.
SProductRecord currentProductRecord();
