/*
 * Turns the unit names that CrsInfo gives for a CRS into suffixes for displayed values. Length and
 * height share unitSuffix; area builds on the length suffix.
 */
#include "crs_units.h"

#include <string>

#include <QCoreApplication>

#include <pcd_algorithm/crs_info.h>

namespace {

// The known names are compared exactly; another name is shown as it is, and an empty or "unknown"
// one gives no suffix.
QString unitSuffix(const std::string &unit) {
    if (unit == "metre")
        return QCoreApplication::translate("Units", " m");
    if (unit == "foot")
        return QCoreApplication::translate("Units", " ft");
    if (unit == "US survey foot")
        return QCoreApplication::translate("Units", " US ft");
    if (unit == "degree")
        return QCoreApplication::translate("Units", " deg");
    return unit.empty() || unit == "unknown" ? QString() : QStringLiteral(" ") + QString::fromStdString(unit);
}

} // namespace

QString lengthUnitSuffix(const tq::CoordinateSystem &crs) {
    return unitSuffix(tq::CrsInfo::horizontal_unit(crs));
}

QString heightUnitSuffix(const tq::CoordinateSystem &crs) {
    return unitSuffix(tq::CrsInfo::height_unit(crs));
}

QString areaUnitSuffix(const tq::CoordinateSystem &crs, bool superscript) {
    const QString length = lengthUnitSuffix(crs);
    // Returned early so that no exponent appears without a unit.
    if (length.isEmpty())
        return length;
    return length + (superscript ? QStringLiteral("\u00b2") : QStringLiteral("2"));
}
