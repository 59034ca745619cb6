// The two text orders of drive and entry names.
//
// compareNames: the locale-aware, case-insensitive order of names and
// file-system names (the system locale's collation through QCollator, the
// same object for every sort that orders names). compareLabels: volume
// labels, compared by UTF-16 code unit after folding only A-Z to a-z.
// Both answer < 0, 0 or > 0 and may be called from any thread.
#pragma once

#include <QCollatorSortKey>
#include <QString>

int compareNames(const QString& a, const QString& b);
// A key whose compare() gives compareNames' order; long lists sort on
// these, made once per name.
QCollatorSortKey nameSortKey(const QString& name);
int compareLabels(const QString& a, const QString& b);
// Drive names: compareNames' order, with a run of digits compared as its
// number, so that "/dev/loop2" comes before "/dev/loop10".
int compareDriveNames(const QString& a, const QString& b);
