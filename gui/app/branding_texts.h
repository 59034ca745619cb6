// The maker's names and places the program shows or keys its files by.
#pragma once

#include <QString>

// 1 "Vellmarch" (the organisation), 3 the maker's web host (the organisation
// domain), 5 "Vellmarch/Quillery" (the folder of the program's files), 6
// "Software\Vellmarch" (the registry key of the user-interface language);
// 0, 2 and 4 the service division, the web host and the rights notice; any
// other index an empty text.
QString brandingText(int index);
