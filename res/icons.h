#pragma once
// The program's icons, drawn at 32 x 32 pixels.
#include <QIcon>
#include <QPixmap>

namespace vb::res {

// The icon resource with this number: the program icon, the disk error icon or one of the eight
// animation frames. A null pixmap for any other number.
QPixmap LoadIcon(int id);

// The program icon at 16 and 32 pixels, for window captions.
QIcon ProgramIcon();

}  // namespace vb::res
