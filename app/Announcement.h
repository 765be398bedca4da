#pragma once
// What a sighted user sees happen and a screen reader user would otherwise miss, said
// politely to assistive technology.

#include <QString>

namespace app {

// Tells screen readers text, without moving the focus.
void Announce(const QString &text);

} // namespace app
