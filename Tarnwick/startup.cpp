/*
 * Prepares the process before any window exists: surface format and attributes first, then, once
 * the application object lives, number format and folders.
 */
#include "startup.h"

#include <clocale>

#include <QCoreApplication>
#include <QDir>
#include <QSurfaceFormat>

namespace tq {

void setOpenGLDefaults() {
    // Starting from the current default keeps the fields not set here.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setVersion(4, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);

    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
}

void useCNumericLocale() {
    std::setlocale(LC_NUMERIC, "C");
}

bool enterExecutableFolder() {
    return QDir::setCurrent(QDir(QCoreApplication::applicationDirPath()).absolutePath());
}

QString resourceDirectory(const QString &executable_dir) {
    // Works on the path's text, so the folder need not exist: "/opt/app/bin" gives
    // "/opt/app/resources".
    return QDir::cleanPath(QDir(executable_dir).absoluteFilePath(QStringLiteral("../resources")));
}

} // namespace tq
