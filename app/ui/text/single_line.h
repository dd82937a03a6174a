#pragma once

#include <QString>

class QLineEdit;

namespace orvella {

// `inserted` as a one-line field takes it: line breaks at its end are dropped, the others become blanks.
QString flattenLineBreaks(QString inserted);

// Keeps line breaks out of a one-line field whatever brings text into it (keyboard or menu paste, the
// selection's middle click, a drop, an input method): the inserted text is flattened as above. A break
// kept invisibly in the field would only fail later, at Send.
void keepSingleLine(QLineEdit* field);

// Lifts QLineEdit's default cut at 32767 characters, to be called before the field is given its text:
// a field showing the user's data must hold all of it, or the first edit would store the cut text.
void holdWholeText(QLineEdit* field);

} // namespace orvella
