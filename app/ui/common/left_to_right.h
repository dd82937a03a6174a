#pragma once

#include <QObject>
#include <QString>

namespace orvella {

// The window reads left to right in every language. Qt would align a label or a field whose text
// starts in a right-to-left script (Arabic, Persian) to the right; this filter, installed on the
// application, pins left-aligned labels and fields to the left edge once they are polished.
class LeftToRightAlignment : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// "label  count" with the count after the label, also when the label is in a right-to-left script.
QString withCount(const QString& label, int count);
// The translation of `key` with `count` as its {n}: in a right-to-left script it reads as a
// left-to-right paragraph too, with the count where the text puts it.
QString countedText(const char* key, qsizetype count);

} // namespace orvella
