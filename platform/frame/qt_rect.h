// RECT (right and bottom exclusive) to and from QRect.
#pragma once

#include <QRect>

#include "platform/frame/frame_types.h"

inline QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

inline RECT FromQRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
