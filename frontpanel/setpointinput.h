// Set-point entries of the main window: what a typed text becomes, the limits
// it is held to, and the scroll-bar positions that go with it. Plain
// functions, no widgets.
#pragma once

#include <QString>

enum class SetpointKind { Voltage, Current, Power };

// Bar positions per unit: tenths of a volt or ampere, whole watts.
double BarScale(SetpointKind kind);
// Round(value x scale), halves to even, held within the int range.
int BarPosition(double value, SetpointKind kind);
double PositionValue(int position, SetpointKind kind);
// The text an edit shows for a set-point: two decimals, whole watts.
QString SetpointText(double value, SetpointKind kind);
// A bar limit for a rating, Round(rating x perUnit) within the int range.
int BarLimit(double rating, double perUnit);

// Enter in the voltage, current or power edit.
struct PositiveEntry {
    bool valid = true;      // false: text that is not a number, nothing changes
    // A negative current or power: it goes to the negative set-point instead.
    bool negative = false;
    double value = 0;
    int position = 0;   // bar position for value (of the negative bar when negative)
};
// An empty text counts as 0; any other text that is not a number is refused
// (the key filter lets "2..3" or "e" through). Above 1.1 x rating the rating is
// taken; a voltage below -1.1 x rating becomes -rating (nothing typed can
// reach the unit as an absurd number).
PositiveEntry ParsePositiveEntry(const QString &text, SetpointKind kind, double rating);

// Enter in the negative current or power edit.
struct NegativeEntry {
    bool valid = false;     // false: the text is not a number, nothing changes
    bool negated = false;   // a positive number was typed and turned negative
    double value = 0;
    int position = 0;
};
// negRating is the negative rating (a number <= 0). A value more negative
// than 1.1 x negRating becomes negRating.
NegativeEntry ParseNegativeEntry(const QString &text, SetpointKind kind, double negRating);
// The error text for an entry that is not a number.
QString InvalidFloatText(const QString &text);
