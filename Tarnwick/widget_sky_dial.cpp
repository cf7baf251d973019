/*
 * Maps points on a disc to sky directions and back. pick() turns a mouse position into two angles,
 * and paintEvent() turns the stored angles into a marker or an arrow. Both measure from the
 * widget's centre and scale by radius(), so a change to one mapping needs the inverse change in
 * the other, or the marker leaves the cursor. A pick stores, repaints and emits, while
 * setDirection() only stores and repaints, so an owner can feed values back without a loop.
 */
#include "widget_sky_dial.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
// Matches the letters in paintEvent: their boxes are 18 pixels wide and centred 9 pixels outside
// the rim, so E and W just reach the end of the margin.
constexpr double kMargin = 18.0;

} // namespace

WidgetSkyDial::WidgetSkyDial(QWidget *parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::CrossCursor);
    setToolTip(tr("Click or drag to move the sun. Center: overhead. Rim: horizon."));
}

QSize WidgetSkyDial::sizeHint() const {
    return QSize(220, 220);
}

QSize WidgetSkyDial::minimumSizeHint() const {
    return QSize(140, 140);
}

// Asks the layout for a square; radius() still copes with other shapes by using the shorter side.
int WidgetSkyDial::heightForWidth(int width) const {
    return width;
}

bool WidgetSkyDial::hasHeightForWidth() const {
    return true;
}

void WidgetSkyDial::setDirection(double azimuth, double elevation) {
    azimuth_ = azimuth;
    elevation_ = elevation;
    update();
}

void WidgetSkyDial::setArrowMode(bool arrow) {
    arrow_mode_ = arrow;
    update();
}

double WidgetSkyDial::radius() const {
    // A 220 by 220 widget gives 110 - 18 = 92. The floor of 10 keeps a tiny widget from giving
    // zero or a negative radius, by which pick() would divide.
    return std::max(std::min(width(), height()) * 0.5 - kMargin, 10.0);
}

void WidgetSkyDial::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        pick(event->localPos());
}

void WidgetSkyDial::mouseMoveEvent(QMouseEvent *event) {
    // A move event has no causing button, so the held buttons are tested here instead of button().
    if (event->buttons() & Qt::LeftButton)
        pick(event->localPos());
}

void WidgetSkyDial::pick(const QPointF &position) {
    const double dx = position.x() - width() * 0.5;
    const double dy = position.y() - height() * 0.5;
    // Swapping the arguments and negating dy puts 0 at the top and counts clockwise: a point due
    // east gives 90, and one due west gives -90, which becomes 270 below.
    double azimuth = std::atan2(dx, -dy) * kRadiansToDegrees;
    if (azimuth < 0.0)
        azimuth += 360.0;
    // Linear in the distance: with a radius of 92, a point 46 pixels out gives 45 degrees. The cap
    // holds the elevation at 0 when a drag goes past the rim.
    const double elevation = (1.0 - std::min(1.0, std::hypot(dx, dy) / radius())) * 90.0;
    // Stored before the signal, so a receiver that calls azimuth() or elevation() gets the new
    // direction.
    azimuth_ = azimuth;
    elevation_ = elevation;
    update();
    emit directionPicked(azimuth, elevation);
}

void WidgetSkyDial::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() * 0.5, height() * 0.5);
    const double r = radius();
    const double a = azimuth_ * kDegreesToRadians;
    const QPointF d(std::sin(a), -std::cos(a)); // screen y grows downwards: north is up
    // Perpendicular to d, a quarter turn clockwise on screen; it gives the arrow head its width.
    const QPointF n(std::cos(a), std::sin(a));
    // The inverse of pick(): elevation 90 lands on the centre, 45 halfway out and 0 on the rim.
    const QPointF marker = centre + (90.0 - elevation_) * r / 90.0 * d;

    // The marker is the focal point of the gradient, so the sky is lightest around the direction
    // shown.
    QRadialGradient sky(centre, r, marker);
    sky.setColorAt(0.0, QColor(186, 222, 250, 255));
    sky.setColorAt(1.0, QColor(66, 110, 160, 255));
    painter.setBrush(sky);
    painter.setPen(QPen(QColor(50, 70, 95, 255), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawEllipse(centre, r, r);

    // Without this the inner circles would be filled with the sky gradient again.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 110), 1.0, Qt::DashLine));
    // The circles at two thirds and one third of the radius mark elevations of 30 and 60 degrees.
    painter.drawEllipse(centre, 2.0 * r / 3.0, 2.0 * r / 3.0);
    painter.drawEllipse(centre, r / 3.0, r / 3.0);
    painter.drawLine(QPointF(centre.x() - r, centre.y()), QPointF(centre.x() + r, centre.y()));
    painter.drawLine(QPointF(centre.x(), centre.y() - r), QPointF(centre.x(), centre.y() + r));

    painter.setPen(palette().color(QPalette::WindowText));
    const struct {
        const char *letter;
        QPointF offset;
    } letters[] = {{QT_TR_NOOP("N"), QPointF(0, -1)},
                   {QT_TR_NOOP("E"), QPointF(1, 0)},
                   {QT_TR_NOOP("S"), QPointF(0, 1)},
                   {QT_TR_NOOP("W"), QPointF(-1, 0)}};
    // The table only marks the letters for translation; tr() looks them up at each paint.
    for (const auto &letter : letters) {
        const QPointF at = centre + (r + 9.0) * letter.offset;
        painter.drawText(QRectF(at.x() - 9.0, at.y() - 8.0, 18.0, 16.0), Qt::AlignCenter, tr(letter.letter));
    }

    if (!arrow_mode_) {
        const QPen pen(QColor(235, 150, 20, 255), 2.0);
        painter.setPen(pen);
        // Eight rays, 45 degrees apart, run from 10 to 15 pixels out and leave a gap around the
        // disc of radius 7.5.
        for (int k = 0; k < 8; ++k) {
            const double ray = k * 45.0 * kDegreesToRadians;
            const QPointF out(std::cos(ray), std::sin(ray));
            painter.drawLine(marker + 10.0 * out, marker + 15.0 * out);
        }
        painter.setBrush(QColor(255, 200, 40, 255));
        painter.drawEllipse(marker, 7.5, 7.5);
        return;
    }
    const QColor teal(20, 110, 120, 255);
    painter.setPen(QPen(teal, 4.0));
    // The shaft runs from the rim at the bearing through the centre; the head points on to the far side.
    const QPointF head_base = centre - 0.6 * r * d;
    // Only the bearing shapes the arrow; the elevation does not change its length.
    painter.drawLine(centre + r * d, head_base);
    QPainterPath head;
    head.setFillRule(Qt::OddEvenFill);
    // The tip lies 12 pixels beyond the base and the two corners 6 pixels behind it, 8 to each
    // side: a head 18 long and 16 wide.
    head.moveTo(head_base - 12.0 * d);
    head.lineTo(head_base + 6.0 * d + 8.0 * n);
    head.lineTo(head_base + 6.0 * d - 8.0 * n);
    head.closeSubpath();
    painter.setBrush(teal);
    painter.drawPath(head);
}
