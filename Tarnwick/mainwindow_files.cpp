/*
 * Opens, saves and tracks the files behind the viewer's models. Menu, recent-file and drop
 * handlers lead into open(), which picks a reader by extension, moves the model into the frame of
 * those shown and passes it to the viewer; saving picks the writer by the model's dynamic type
 * instead. A successful open or save ends in setCurrentFile, which keeps folder, recent list and
 * title in step. Loading processes pending events, so busy_ has to keep a second open from
 * starting meanwhile. A model's name doubles as its file path for duplicate detection, save
 * proposals and the title.
 */
#include "mainwindow.h"

#include <exception>
#include <iostream>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>

#include <pcd_algorithm/crs_info.h>
#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/graph_io.h>
#include <tavmar/fileio/ply_reader_writer.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/fileio/point_cloud_io_ptx.h>
#include <tavmar/fileio/poly_mesh_io.h>
#include <tavmar/fileio/surface_mesh_io.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

#include "mainwindow_form.h"
#include "model_frame.h"
#include "viewer/glviewer.h"

namespace tq {

namespace {

// Offers what opening reads, then every file.
const char *const kOpenFilter[] = {
    QT_TRANSLATE_NOOP("MainWindow", "Supported formats (*.ply *.obj *.off *.stl *.sm *.bin *.las *.laz *.LAS *.LAZ "
                                    "*.xyz *.bxyz *.vg *.bvg *.ptx *.plm *.pm *.mesh)"),
    QT_TRANSLATE_NOOP("MainWindow", "Surface Mesh (*.ply *.obj *.off *.stl *.sm)"),
    QT_TRANSLATE_NOOP("MainWindow", "Point Cloud (*.ply *.bin *.ptx *.las *.laz *.LAS *.LAZ *.xyz *.bxyz *.vg *.bvg)"),
    QT_TRANSLATE_NOOP("MainWindow", "Polyhedral Mesh (*.plm *.pm *.mesh)"),
    QT_TRANSLATE_NOOP("MainWindow", "Graph (*.ply)"),
    QT_TRANSLATE_NOOP("MainWindow", "All formats (*.*)"),
};

// The macro only marks the texts for extraction; filterLines looks up the translations when a
// dialog opens, so a translator installed after static initialisation still applies.
const char *const kSnapshotFilter[] = {
    QT_TRANSLATE_NOOP("MainWindow", "Image Files (*.png *.jpg *.bmp *.ppm)"),
    QT_TRANSLATE_NOOP("MainWindow", "PNG (*.png)"),
    QT_TRANSLATE_NOOP("MainWindow", "JPG (*.jpg)"),
    QT_TRANSLATE_NOOP("MainWindow", "Windows Bitmap (*.bmp)"),
    QT_TRANSLATE_NOOP("MainWindow", "24bit RGB Bitmap (*.ppm)"),
    QT_TRANSLATE_NOOP("MainWindow", "All Files (*.*)"),
};

// N is deduced from the array, so a filter can gain lines without a count to maintain. Qt's file
// dialogs accept a newline between filters as long as the text holds no double semicolon.
template <std::size_t N> QString filterLines(const char *const (&lines)[N]) {
    QStringList translated;
    for (const char *line : lines)
        translated << QCoreApplication::translate("MainWindow", line);
    return translated.join(QLatin1Char('\n'));
}

// Offers the formats the model's writer writes, then every file; empty for a kind without a writer.
QString saveFilter(const Model *model) {
    const char *kind = nullptr;
    const char *patterns = nullptr;
    // A null model fails all four casts and ends in the empty filter. The kinds are the same as in
    // writeModel, so a new kind needs a branch in both.
    if (dynamic_cast<const PointCloud *>(model) != nullptr) {
        kind = QT_TRANSLATE_NOOP("MainWindow", "Point Cloud");
        patterns = "*.ply *.bin *.las *.laz *.xyz *.bxyz *.vg *.bvg";
    } else if (dynamic_cast<const SurfaceMesh *>(model) != nullptr) {
        kind = QT_TRANSLATE_NOOP("MainWindow", "Surface Mesh");
        patterns = "*.ply *.obj *.off *.stl *.sm";
    } else if (dynamic_cast<const Graph *>(model) != nullptr) {
        kind = QT_TRANSLATE_NOOP("MainWindow", "Graph");
        patterns = "*.ply";
    } else if (dynamic_cast<const PolyMesh *>(model) != nullptr) {
        kind = QT_TRANSLATE_NOOP("MainWindow", "Polyhedral Mesh");
        patterns = "*.plm *.pm *.mesh";
    } else {
        return QString();
    }
    // For a graph the three lines are "Supported formats (*.ply)", "Graph (*.ply)" and "All
    // formats (*.*)", before translation.
    return QCoreApplication::translate("MainWindow", "Supported formats (%1)").arg(QLatin1String(patterns)) + "\n" +
           QStringLiteral("%1 (%2)").arg(QCoreApplication::translate("MainWindow", kind), QLatin1String(patterns)) +
           "\n" + QCoreApplication::translate("MainWindow", "All formats (*.*)");
}

// compare clamps the range to the text's length, so a text shorter than the prefix compares
// unequal instead of reading past its end. An empty prefix matches anything.
bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A model opened beside others moves into their frame, so that tiles lie side by side; the first keeps its own.
void placeAmong(Model *model, const std::vector<Model *> &shown) {
    // The list must not hold the model yet, so callers place it before handOver; otherwise even
    // the first model would count as having neighbours.
    if (!shown.empty())
        place_in_frame(model, shared_frame(shown));
}

} // namespace

// Needs the form's setupUi to have run, since it uses the actions and menus made there. The
// recent-file actions are created once and reused; updateRecentFileActions only changes their
// text, data and visibility.
void MainWindow::createFileActions() {
    ui_->actionFileOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    connect(ui_->actionFileOpen, &QAction::triggered, this, &MainWindow::onOpenFile);
    ui_->actionFileSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(ui_->actionFileSave, &QAction::triggered, this, &MainWindow::onSaveFile);

    // The reference to the pointer makes the assignment fill the member array rather than a copy.
    for (QAction *&action : recent_file_actions_) {
        action = new QAction(this);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &MainWindow::onOpenRecentFile);
        // Each action goes directly in front of Clear, so the menu order equals the array order
        // and the numbers shown later run from top to bottom.
        ui_->menuRecentFiles->insertAction(ui_->actionClearRecentFiles, action);
    }
    ui_->menuRecentFiles->insertSeparator(ui_->actionClearRecentFiles);
    connect(ui_->actionClearRecentFiles, &QAction::triggered, this, &MainWindow::onClearRecentFiles);

    connect(ui_->actionExit, &QAction::triggered, this, &QWidget::close);
    ui_->actionExit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
}

// Returns the added model, which the viewer then holds, or null if busy, already loaded,
// unreadable or not taken by the viewer. For a ptx file it is the last scan added.
Model *MainWindow::open(const std::string &file_name) {
    if (busy_) {
        LOG(WARNING) << "Another operation is running, not opened: " << file_name;
        return nullptr;
    }
    const std::string ext = file_system::extension(file_name, true);
    // One ptx file gives several models that don't carry the file's own name, so loaded scans are
    // recognised by prefix: "yard-#" for yard.ptx.
    const std::string scan_prefix = file_system::name_less_extension(file_name) + "-#";
    for (const Model *model : viewer_->models()) {
        if (model->name() == file_name || (ext == "ptx" && startsWith(model->name(), scan_prefix))) {
            LOG(WARNING) << "Model already loaded: " << file_name;
            return nullptr;
        }
    }
    // A PLY can hold a mesh, a graph or a cloud; the face count settles the first case. Other
    // extensions skip the lookup.
    const bool has_faces = ext == "ply" && io::PlyReader::num_instances(file_name, "face") > 0;

    // Has to precede the event processing below, which could deliver another open command. It
    // lasts until this method returns, so openScans is covered too.
    const BusyScope busy(this);
    status_label_->setText(tr("Loading: %1").arg(QString::fromStdString(file_system::simple_name(file_name))));
    progress_bar_->setValue(0);
    progress_bar_->show();
    processOperationEvents(QEventLoop::AllEvents);

    if (ext == "ptx")
        return openScans(file_name);

    std::unique_ptr<Model> model;
    try {
        model.reset(readModel(file_name, ext, has_faces));
    } catch (const std::exception &e) {
        // The model stays null after an exception, so control falls through to the shared reset of
        // bar and label and then returns null.
        reportFailure(tr("Failed to open"), file_name, e.what());
    }
    progress_bar_->hide();
    status_label_->setText(tr("Ready"));
    if (!model)
        return nullptr;

    // The name must be set before the viewer gets the model, because onCurrentModelChanged treats
    // it as a path.
    model->set_name(file_name);
    placeAmong(model.get(), viewer_->models());
    // Taken before the move, which leaves the unique_ptr empty.
    Model *const added = model.get();
    if (!handOver(std::move(model)))
        return nullptr;
    setCurrentFile(QString::fromStdString(file_name));
    return added;
}

// Chooses by extension, and for PLY by content: faces make a mesh, otherwise edges make a graph,
// otherwise it is a cloud. A PLY with 0 faces and 120 edges thus loads as a graph. The caller owns
// the result.
Model *MainWindow::readModel(const std::string &file_name, const std::string &ext, bool has_faces) {
    if ((ext == "ply" && has_faces) || ext == "obj" || ext == "off" || ext == "stl" || ext == "sm" || ext == "plg")
        return SurfaceMeshIO::load(file_name);
    if (ext == "ply" && io::PlyReader::num_instances(file_name, "edge") > 0)
        return GraphIO::load(file_name);
    if (ext == "plm" || ext == "pm" || ext == "mesh")
        return PolyMeshIO::load(file_name);
    // Also the fallback for extensions not named above.
    return PointCloudIO::load(file_name);
}

// Hands over each scan before reading the next, so scans added before a read error stay in the
// viewer and the last of them is still returned.
Model *MainWindow::openScans(const std::string &file_name) {
    Model *last_added = nullptr;
    try {
        io::PointCloudIO_ptx reader(file_name);
        while (true) {
            std::unique_ptr<Model> scan(reader.load_next());
            if (!scan)
                break;
            // An empty scan is dropped by its unique_ptr without ending the loop; only a null
            // result means the end.
            if (scan->points().empty())
                continue;
            // The list is fetched anew each round, so the second scan already joins the frame of
            // the first.
            placeAmong(scan.get(), viewer_->models());
            Model *const candidate = scan.get();
            if (handOver(std::move(scan)))
                last_added = candidate;
        }
    } catch (const std::exception &e) {
        reportFailure(tr("Failed to open"), file_name, e.what());
    }
    progress_bar_->hide();
    status_label_->setText(tr("Ready"));
    if (last_added != nullptr)
        setCurrentFile(QString::fromStdString(file_name));
    return last_added;
}

// Acceptance is judged by looking for the model in the viewer's list after adding it. If it isn't
// there, the unique_ptr still owns the model and deletes it on return.
bool MainWindow::handOver(std::unique_ptr<Model> model) {
    viewer_->addModel(model.get());
    const std::vector<Model *> &shown = viewer_->models();
    if (std::find(shown.begin(), shown.end(), model.get()) == shown.end())
        return false;
    // Gives up ownership only once the viewer holds the model; without this it would be deleted
    // while still listed.
    model.release();
    return true;
}

bool MainWindow::onOpenFile() {
    const QStringList files =
        QFileDialog::getOpenFileNames(this, tr("Open file(s)"), current_directory_, filterLines(kOpenFilter));
    // The dialog runs its own event loop, so another operation may have begun while it was open.
    if (busy_)
        return false;
    int added = 0;
    {
        // Covers the pending events below, so that a queued command cannot start a second open.
        const BusyScope busy(this);
        processOperationEvents(QEventLoop::AllEvents);
    }
    // The scope above must have ended here, because open() refuses to work while busy_ is set. A
    // file that fails doesn't stop the rest.
    for (const QString &file : files) {
        if (open(file.toStdString()) != nullptr)
            ++added;
    }
    if (added > 0)
        viewer_->update();
    return added > 0;
}

void MainWindow::onOpenRecentFile() {
    auto *action = qobject_cast<QAction *>(sender());
    // sender() is null when the slot is called directly rather than through a signal.
    if (action == nullptr)
        return;
    if (open(action->data().toString().toStdString()) != nullptr)
        viewer_->update();
}

bool MainWindow::onSaveFile() {
    Model *model = viewer_->currentModel();
    if (model == nullptr) {
        std::cerr << "No model exists" << std::endl;
        showStatusMessage(tr("No model exists"));
        return false;
    }
    // A name without an extension gets one: "yard" is proposed as "yard.ply".
    std::string proposed = model->name();
    if (file_system::extension(proposed, true).empty())
        proposed += ".ply";
    const QString file =
        QFileDialog::getSaveFileName(this, tr("Open file(s)"), QString::fromStdString(proposed), saveFilter(model));
    if (file.isEmpty())
        return false;

    const std::string file_name = file.toStdString();
    // LAS point formats 6 to 10 state GeoTIFF keys as WKT, which only the CRS library can make of them
    const std::string extension = file_system::extension(file_name, true);
    // Must happen before writeModel, which receives the model as const.
    if (auto *cloud = dynamic_cast<PointCloud *>(model); cloud != nullptr && (extension == "las" || extension == "laz"))
        CrsInfo::add_keys_wkt(*cloud);
    bool saved = false;
    try {
        saved = writeModel(file_name, model);
    } catch (const std::exception &e) {
        reportFailure(tr("Failed to save"), file_name, e.what());
        return false;
    }
    // Writers can fail in two ways: an exception brings its own text, while a plain false gets
    // this general message.
    if (!saved) {
        showStatusMessage(tr("Failed to save model to: %1").arg(file));
        return false;
    }
    std::cout << "Model successfully saved to: " << file_name << std::flush;
    showStatusMessage(tr("Model successfully saved to: %1").arg(file));
    setCurrentFile(file);
    return true;
}

// Only the kind of model is decided here; the format within that kind is left to the library's
// save function, which gets the file name.
bool MainWindow::writeModel(const std::string &file_name, const Model *model) {
    if (const auto *cloud = dynamic_cast<const PointCloud *>(model))
        return PointCloudIO::save(file_name, cloud);
    if (const auto *mesh = dynamic_cast<const SurfaceMesh *>(model))
        return SurfaceMeshIO::save(file_name, mesh);
    if (const auto *graph = dynamic_cast<const Graph *>(model))
        return GraphIO::save(file_name, graph);
    if (const auto *poly_mesh = dynamic_cast<const PolyMesh *>(model))
        return PolyMeshIO::save(file_name, poly_mesh);
    return false;
}

void MainWindow::onClearRecentFiles() {
    recent_files_.clear();
    updateRecentFileActions();
}

void MainWindow::onCurrentModelChanged() {
    Model *model = viewer_->currentModel();
    if (model != nullptr) {
        viewer_->fitScreen(model);
        // Scans and computed models may have names that are no file; they must not enter the
        // recent list. setCurrentFile refreshes the title itself, hence the early return.
        if (file_system::is_file(model->name())) {
            setCurrentFile(QString::fromStdString(model->name()));
            return;
        }
    }
    updateWindowTitle();
}

void MainWindow::setCurrentFile(const QString &file_name) {
    // "/data/a/b.ply" gives the folder "/data/a". Without a slash the whole name is tested as a
    // directory, and if it is none, the current directory stays as it was.
    const int separator = file_name.lastIndexOf(QLatin1Char('/'));
    const QString folder = separator >= 0 ? file_name.left(separator) : file_name;
    if (!folder.isEmpty() && file_system::is_directory(folder.toStdString()))
        current_directory_ = folder;
    setWindowModified(false);
    if (!file_name.isEmpty()) {
        // Removing before prepending keeps entries unique and newest first: a, b, c becomes c, a,
        // b when c is used again.
        recent_files_.removeAll(file_name);
        recent_files_.prepend(file_name);
        updateRecentFileActions();
    }
    updateWindowTitle();
}

// Drops paths that no longer exist before numbering, so the menu has no gaps.
void MainWindow::updateRecentFileActions() {
    for (auto entry = recent_files_.begin(); entry != recent_files_.end();) {
        if (QFileInfo::exists(*entry))
            ++entry;
        else
            entry = recent_files_.erase(entry);
    }
    // Entries beyond kMaxRecentFiles stay in the list unseen and move up when an earlier one
    // disappears.
    for (int i = 0; i < kMaxRecentFiles; ++i) {
        QAction *action = recent_file_actions_[i];
        if (i < recent_files_.size()) {
            // The first entry might read "&1 yard.las", where the ampersand makes the digit its
            // keyboard mnemonic. The name is inserted last, so a percent sign in it is not taken
            // for a placeholder.
            action->setText(tr("&%1 %2").arg(i + 1).arg(QFileInfo(recent_files_[i]).fileName()));
            action->setData(recent_files_[i]);
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
}

void MainWindow::updateWindowTitle() {
    const Model *model = viewer_->currentModel();
    const QString name =
        model != nullptr ? QString::fromStdString(file_system::simple_name(model->name())) : tr("Untitled");
    // Qt needs the [*] marker to show the state given to setWindowModified; unmodified, it is left
    // out of the visible title.
    setWindowTitle(tr("%1[*] - %2").arg(name, QStringLiteral("Tarnwick")));
}

void MainWindow::saveSnapshot() {
    const Model *model = viewer_->currentModel();
    const QString proposed = model != nullptr
                                 ? QString::fromStdString(file_system::replace_extension(model->name(), "png"))
                                 : QStringLiteral("untitled.png");
    const QString file =
        QFileDialog::getSaveFileName(this, tr("Please choose a file name"), proposed, filterLines(kSnapshotFilter));
    // Handles events left over from closing the dialog before the viewer takes the picture.
    QApplication::processEvents();
    if (!file.isEmpty())
        viewer_->saveSnapshot(file);
}

// Without acceptance here Qt would not deliver the drop to dropEvent.
void MainWindow::dragEnterEvent(QDragEnterEvent *event) {
    if (!busy_ && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event) {
    // Tested again because an operation may have started between entering and dropping.
    if (busy_ || !event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    int added = 0;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (open(url.toLocalFile().toStdString()) != nullptr)
            ++added;
    }
    if (added > 0)
        viewer_->update();
}

} // namespace tq
