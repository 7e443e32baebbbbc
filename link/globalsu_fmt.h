// Display text of a measured value with an SI prefix.
#pragma once

#include <QString>

// 4 to 5 significant digits with k, M, G or T ("12.346", "250.0k", "1.500M").
// NaN gives "nan" and infinities "inf" / "-inf".
QString FormatSI(double x);
