#pragma once

#include <QDir>

namespace zarvex::test {

// Writes port_menu.png (the COM Port menu over made-up devices, one entry's tooltip
// showing) and other_port_dialog.png into `folder`; true on success.
bool renderPortScreens(const QDir& folder);

} // namespace zarvex::test
