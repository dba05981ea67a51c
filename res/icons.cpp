// The icons are drawn here rather than stored: a floppy disk, a block of data travelling into it,
// and the disk with a red stop sign.
#include "res/icons.h"

#include <QPainter>
#include <QPainterPath>

#include "res/resource_ids.h"

namespace vb::res {
namespace {

constexpr int kSize = 32;

QPixmap Blank() {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A 3.5" disk of side `side` centred on (cx, cy): the body, the metal shutter at the top and the
// paper label below it.
void DrawDisk(QPainter& p, double cx, double cy, double side) {
  const QRectF body(cx - side / 2, cy - side / 2, side, side);
  p.setPen(QPen(QColor(10, 20, 60), 1));
  p.setBrush(QColor(30, 60, 150));
  QPainterPath path;
  const double notch = side * 0.14;
  path.moveTo(body.left(), body.top());
  path.lineTo(body.right() - notch, body.top());
  path.lineTo(body.right(), body.top() + notch);
  path.lineTo(body.right(), body.bottom());
  path.lineTo(body.left(), body.bottom());
  path.closeSubpath();
  p.drawPath(path);
  p.setBrush(QColor(200, 205, 215));
  p.drawRect(QRectF(cx - side * 0.22, body.top(), side * 0.44, side * 0.34));
  p.setBrush(QColor(30, 60, 150));
  p.drawRect(QRectF(cx + side * 0.04, body.top() + side * 0.05, side * 0.1, side * 0.22));
  p.setBrush(QColor(250, 250, 245));
  p.drawRect(QRectF(body.left() + side * 0.15, cy + side * 0.08, side * 0.7, side * 0.38));
  p.setPen(QPen(QColor(150, 150, 150), 1));
  const double lx = body.left() + side * 0.22, rx = body.right() - side * 0.22;
  for (double y = cy + side * 0.2; y < body.bottom() - side * 0.1; y += side * 0.11)
    p.drawLine(QPointF(lx, y), QPointF(rx, y));
}

// A small block of data: a yellow card with two rows of bits.
void DrawBlock(QPainter& p, QPointF centre) {
  const QRectF card(centre.x() - 4, centre.y() - 3, 8, 6);
  p.setPen(QPen(QColor(90, 70, 0), 1));
  p.setBrush(QColor(250, 210, 40));
  p.drawRect(card);
  p.setPen(QPen(QColor(90, 70, 0), 1));
  p.drawPoint(QPointF(card.left() + 2, card.top() + 2));
  p.drawPoint(QPointF(card.left() + 5, card.top() + 2));
  p.drawPoint(QPointF(card.left() + 3, card.top() + 4));
}

// The block's path: an arc from the top right corner over into the disk at the centre.
QPointF BlockPosition(double t) {
  const QPointF start(26, 5), control(12, -3), end(16, 17);
  const double u = 1 - t;
  return u * u * start + 2 * u * t * control + t * t * end;
}

QPixmap AnimationFrame(int frame) {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = 11 + frame * 15.0 / 7;  // a small disk first, the full disk last
  DrawDisk(p, 16, 17, side);
  if (frame < 7) DrawBlock(p, BlockPosition(frame / 7.0));
  return pixmap;
}

QPixmap ProgramPicture() {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  DrawDisk(p, 14, 17, 24);
  // An arrow bending from the top right down into the disk: what the program does.
  p.setPen(QPen(QColor(0, 130, 40), 3, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath arc;
  arc.moveTo(29, 14);
  arc.quadTo(29, 3, 20, 3);
  p.drawPath(arc);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 130, 40));
  p.drawPolygon(QPolygonF({QPointF(21, -1), QPointF(21, 7.5), QPointF(15, 3)}));
  return pixmap;
}

QPixmap DiskErrorPicture() {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  DrawDisk(p, 13, 14, 24);
  p.setPen(QPen(QColor(120, 0, 0), 1));
  p.setBrush(QColor(210, 20, 20));
  p.drawEllipse(QRectF(15, 15, 16, 16));
  p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(19.5, 19.5), QPointF(26.5, 26.5));
  p.drawLine(QPointF(26.5, 19.5), QPointF(19.5, 26.5));
  return pixmap;
}

}  // namespace

QPixmap LoadIcon(int id) {
  if (id == kProgramIcon) return ProgramPicture();
  if (id == kDiskErrorIcon) return DiskErrorPicture();
  for (int frame = 0; frame < 8; ++frame)
    if (kFrameIcons[frame] == id) return AnimationFrame(frame);
  return QPixmap();
}

QIcon ProgramIcon() {
  QIcon icon;
  const QPixmap picture = ProgramPicture();
  icon.addPixmap(picture);
  icon.addPixmap(picture.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return icon;
}

}  // namespace vb::res
