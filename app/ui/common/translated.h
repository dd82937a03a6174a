#pragma once

#include <functional>

class QWidget;

namespace orvella {

// Runs `apply` now and again whenever `owner` hears that the language changed, for as long as
// `owner` lives: `apply` sets the owner's texts from their keys, so a switch of language
// changes them in place instead of building the page anew.
void translated(QWidget* owner, std::function<void()> apply);

// Tells `root` and every widget inside it that the language changed.
void announceLanguageChange(QWidget* root);

} // namespace orvella
