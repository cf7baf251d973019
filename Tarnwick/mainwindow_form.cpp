/*
 * Creates the main window's actions, menus, tool bars and log dock and gives them their texts. One
 * table drives both halves: setupUi makes an action for each row and stores it in the form's
 * field, and retranslateUi walks the same rows to set text and tool tip. Actions must exist before
 * menus and bars are filled, and the titled widgets before retranslateUi, which setupUi therefore
 * calls last. No signals are connected here; the window's own methods do that afterwards, using
 * the form's fields. Qt's parent-child ownership frees the widgets along with the window.
 */
#include "mainwindow_form.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "widget_log.h"

namespace {

// One row per action. A new action needs a field in Ui_MainWindow, a row in the table, and a place
// in a menu or tool bar in setupUi. The strings are literals, so the pointers stay valid for the
// whole run.
struct ActionEntry {
    // A pointer to member names the field without needing a form object, so the table can be a
    // constant and both loops can reach the field through this.
    QAction *Ui_MainWindow::*member;
    const char *object_name;
    const char *icon; // under ":/images/"; null for none
    const char *text;
    const char *tool_tip; // null: the text shows
};

// In the order the form creates them.
const ActionEntry kActions[] = {
    {&Ui_MainWindow::actionFileOpen, "actionFileOpen", "file_open.png", QT_TRANSLATE_NOOP("MainWindow", "Open"),
     QT_TRANSLATE_NOOP("MainWindow", "Open point cloud file")},
    {&Ui_MainWindow::actionFileSave, "actionFileSave", "file_save.png", QT_TRANSLATE_NOOP("MainWindow", "Save"),
     QT_TRANSLATE_NOOP("MainWindow", "Save point cloud data to file")},
    {&Ui_MainWindow::actionPerspectiveMode, "actionPerspectiveMode", "view_mode_perspective.png",
     QT_TRANSLATE_NOOP("MainWindow", "Perspective"), QT_TRANSLATE_NOOP("MainWindow", "Perspective view mode")},
    {&Ui_MainWindow::actionOrthographicMode, "actionOrthographicMode", "view_mode_orthographic.png",
     QT_TRANSLATE_NOOP("MainWindow", "Orthographic"), QT_TRANSLATE_NOOP("MainWindow", "Orthographic view mode")},
    {&Ui_MainWindow::actionViewTop, "actionViewTop", "view_top.png", QT_TRANSLATE_NOOP("MainWindow", "Top"),
     QT_TRANSLATE_NOOP("MainWindow", "View from Top")},
    {&Ui_MainWindow::actionViewBottom, "actionViewBottom", "view_bottom.png", QT_TRANSLATE_NOOP("MainWindow", "Bottom"),
     QT_TRANSLATE_NOOP("MainWindow", "View from Bottom")},
    {&Ui_MainWindow::actionViewLeft, "actionViewLeft", "view_left.png", QT_TRANSLATE_NOOP("MainWindow", "Left"),
     QT_TRANSLATE_NOOP("MainWindow", "View from Left")},
    {&Ui_MainWindow::actionViewRight, "actionViewRight", "view_right.png", QT_TRANSLATE_NOOP("MainWindow", "Right"),
     QT_TRANSLATE_NOOP("MainWindow", "View from Right")},
    {&Ui_MainWindow::actionViewFront, "actionViewFront", "view_front.png", QT_TRANSLATE_NOOP("MainWindow", "Front"),
     QT_TRANSLATE_NOOP("MainWindow", "View from Front")},
    {&Ui_MainWindow::actionViewBack, "actionViewBack", "view_back.png", QT_TRANSLATE_NOOP("MainWindow", "Back"),
     QT_TRANSLATE_NOOP("MainWindow", "View from Back")},
    {&Ui_MainWindow::actionViewPanorama, "actionViewPanorama", "view_pan.png",
     QT_TRANSLATE_NOOP("MainWindow", "Panorama"), QT_TRANSLATE_NOOP("MainWindow", "Panorama view")},
    {&Ui_MainWindow::actionCenterAuto, "actionCenterAuto", "pick_pivot_point_automatically.png",
     QT_TRANSLATE_NOOP("MainWindow", "Auto Center"), QT_TRANSLATE_NOOP("MainWindow", "Automatic rotation center")},
    {&Ui_MainWindow::actionCenterManual, "actionCenterManual", "pick_pivot_point_manually.png",
     QT_TRANSLATE_NOOP("MainWindow", "Pick Center"),
     QT_TRANSLATE_NOOP("MainWindow", "Manually pick a rotation center")},
    {&Ui_MainWindow::actionColoringHeight, "actionColoringHeight", "coloring_height.png",
     QT_TRANSLATE_NOOP("MainWindow", "Height"), QT_TRANSLATE_NOOP("MainWindow", "Coloring by height")},
    {&Ui_MainWindow::actionColoringIntensity, "actionColoringIntensity", "coloring_intensity.png",
     QT_TRANSLATE_NOOP("MainWindow", "Intensity"), QT_TRANSLATE_NOOP("MainWindow", "Coloring by intensity")},
    {&Ui_MainWindow::actionColoringUnique, "actionColoringUnique", "coloring_unique.png",
     QT_TRANSLATE_NOOP("MainWindow", "Unique"), QT_TRANSLATE_NOOP("MainWindow", "Coloring by unique color")},
    {&Ui_MainWindow::actionPointSizeIncrease, "actionPointSizeIncrease", "point_size_plus.png",
     QT_TRANSLATE_NOOP("MainWindow", "Increase Size"), QT_TRANSLATE_NOOP("MainWindow", "Increase point size")},
    {&Ui_MainWindow::actionPointSizeDecrease, "actionPointSizeDecrease", "point_size_minus.png",
     QT_TRANSLATE_NOOP("MainWindow", "Decrease Size"), QT_TRANSLATE_NOOP("MainWindow", "Decrease point size")},
    {&Ui_MainWindow::actionBackgroundColor, "actionBackgroundColor", "background_color.png",
     QT_TRANSLATE_NOOP("MainWindow", "Background Color"), QT_TRANSLATE_NOOP("MainWindow", "Set background color")},
    {&Ui_MainWindow::actionAbout, "actionAbout", "about.png", QT_TRANSLATE_NOOP("MainWindow", "About"), nullptr},
    {&Ui_MainWindow::actionExit, "actionExit", nullptr, QT_TRANSLATE_NOOP("MainWindow", "Exit"), nullptr},
    {&Ui_MainWindow::actionClearRecentFiles, "actionClearRecentFiles", "clear_recent_files.png",
     QT_TRANSLATE_NOOP("MainWindow", "Clear"), nullptr},
    {&Ui_MainWindow::actionSnapshot, "actionSnapshot", "view_snapshot.png", QT_TRANSLATE_NOOP("MainWindow", "Snapshot"),
     nullptr},
    {&Ui_MainWindow::actionShowAxes, "actionShowAxes", "corner_axes.png", QT_TRANSLATE_NOOP("MainWindow", "Show axes"),
     QT_TRANSLATE_NOOP("MainWindow", "Show corner axes")},
    {&Ui_MainWindow::actionShowLegend, "actionShowLegend", "legend.png", QT_TRANSLATE_NOOP("MainWindow", "Show legend"),
     QT_TRANSLATE_NOOP("MainWindow", "Show color legend")},
    {&Ui_MainWindow::actionShowPivot, "actionShowPivot", "pivot_point.png",
     QT_TRANSLATE_NOOP("MainWindow", "Show Pivot"), QT_TRANSLATE_NOOP("MainWindow", "Show pivot point")},
    {&Ui_MainWindow::actionColoringGPSTime, "actionColoringGPSTime", "coloring_gpstime.png",
     QT_TRANSLATE_NOOP("MainWindow", "GPS time"), QT_TRANSLATE_NOOP("MainWindow", "Coloring by GPS time")},
    {&Ui_MainWindow::actionColoringClassification, "actionColoringClassification", "coloring_classification.png",
     QT_TRANSLATE_NOOP("MainWindow", "Classes"), QT_TRANSLATE_NOOP("MainWindow", "Coloring by classification")},
    {&Ui_MainWindow::actionColoringReturnNumber, "actionColoringReturnNumber", "coloring_return_num.png",
     QT_TRANSLATE_NOOP("MainWindow", "Return number"), QT_TRANSLATE_NOOP("MainWindow", "Coloring by return number")},
    {&Ui_MainWindow::actionColoringNumberOfReturns, "actionColoringNumberOfReturns", "coloring_number_of_return.png",
     QT_TRANSLATE_NOOP("MainWindow", "Number of return"),
     QT_TRANSLATE_NOOP("MainWindow", "Coloring by number of returns")},
    {&Ui_MainWindow::actionShowScaleBar, "actionShowScaleBar", "scale_bar.png",
     QT_TRANSLATE_NOOP("MainWindow", "Show scale bar"), nullptr},
    {&Ui_MainWindow::actionColoringRGB, "actionColoringRGB", "rgb.png", QT_TRANSLATE_NOOP("MainWindow", "RGB color"),
     QT_TRANSLATE_NOOP("MainWindow", "Coloring by RGB color")},
    {&Ui_MainWindow::actionCrossSection, "actionCrossSection", "cross_section.png",
     QT_TRANSLATE_NOOP("MainWindow", "Cross section"), nullptr},
    {&Ui_MainWindow::actionScalarField, "actionScalarField", "scalar_field.png",
     QT_TRANSLATE_NOOP("MainWindow", "Scalar field"), QT_TRANSLATE_NOOP("MainWindow", "Coloring by scalar field")},
    {&Ui_MainWindow::actionShowBoundingBox, "actionShowBoundingBox", "3d_bounding_box.png",
     QT_TRANSLATE_NOOP("MainWindow", "Show boundingbox"), nullptr},
};

// The context must equal the one in the table's QT_TRANSLATE_NOOP entries, or the lookup finds
// nothing. Qt then returns the source text, so an untranslated string still shows in its original
// wording.
QString translate(const char *text) {
    return QCoreApplication::translate("MainWindow", text);
}

// The title stays empty until retranslateUi sets it. The parent only settles ownership; a menu
// becomes visible where its menuAction is added.
QMenu *makeMenu(QWidget *parent, const char *object_name) {
    auto *menu = new QMenu(parent);
    menu->setObjectName(QString::fromLatin1(object_name));
    return menu;
}

// Adds the bar to the window at once, so the order of calls decides the order of bars sharing an
// area. The object name matters beyond lookup: QMainWindow identifies bars by it when saving and
// restoring its state.
QToolBar *makeToolBar(QMainWindow *window, const char *object_name, Qt::ToolBarArea area) {
    auto *tool_bar = new QToolBar(window);
    tool_bar->setObjectName(QString::fromLatin1(object_name));
    window->addToolBar(area, tool_bar);
    return tool_bar;
}

} // namespace

// Meant to run once for a window: a second call would create another set of widgets and overwrite
// the fields. The order is actions, then containers, then their contents, then texts.
void Ui_MainWindow::setupUi(QMainWindow *MainWindow) {
    // A name already given by the caller is kept.
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName(QStringLiteral("MainWindow"));
    MainWindow->resize(1121, 885);

    // After this loop the fields named in the table are set, and the addActions calls below rely
    // on it. Shortcuts, checkable states and action groups are not set here; createFileActions,
    // for example, adds the shortcuts for open, save and exit.
    for (const ActionEntry &entry : kActions) {
        QAction *action = new QAction(MainWindow);
        action->setObjectName(QString::fromLatin1(entry.object_name));
        // The table holds bare file names: "about.png" becomes ":/images/about.png" in the Qt
        // resources. Exit has no icon, and a null must not reach the path, which would then name
        // only the folder.
        if (entry.icon != nullptr)
            action->setIcon(QIcon(QStringLiteral(":/images/") + QString::fromLatin1(entry.icon)));
        // The member is read from the row first, then bound to this form. For the row of
        // actionExit it does the same as assigning actionExit directly.
        this->*entry.member = action;
    }

    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    // The window takes ownership of the central widget, which is still empty at this point.
    MainWindow->setCentralWidget(centralwidget);

    menubar = new QMenuBar(MainWindow);
    menubar->setObjectName(QStringLiteral("menubar"));
    // The parents mirror the nesting: submenus belong to the menu that will show them and are
    // deleted with it. Nesting on screen comes only from the menuAction calls further down.
    menuFile = makeMenu(menubar, "menuFile");
    menuRecentFiles = makeMenu(menuFile, "menuRecentFiles");
    menuView = makeMenu(menubar, "menuView");
    menuView_Mode = makeMenu(menuView, "menuView_Mode");
    menuView_Directions = makeMenu(menuView, "menuView_Directions");
    menuView_Center = makeMenu(menuView, "menuView_Center");
    menuPoint_Color = makeMenu(menuView, "menuPoint_Color");
    menuPoint_Size = makeMenu(menuView, "menuPoint_Size");
    menuOptions = makeMenu(menuView, "menuOptions");
    menuType_Here = makeMenu(menuView, "menuType_Here");
    menuHelp = makeMenu(menubar, "menuHelp");
    // The bar may be installed while still empty; menus added to it later appear all the same.
    MainWindow->setMenuBar(menubar);

    statusbar = new QStatusBar(MainWindow);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    MainWindow->setStatusBar(statusbar);

    // The file bar is created before the point cloud bar, so it comes first in the top area they
    // share.
    toolbarFile = makeToolBar(MainWindow, "toolbarFile", Qt::TopToolBarArea);
    toolbarView = makeToolBar(MainWindow, "toolbarView", Qt::LeftToolBarArea);
    // Limits where the user can dock the bar: this one only on the left, the point cloud bar below
    // on any side.
    toolbarView->setAllowedAreas(Qt::LeftToolBarArea);
    toolbarPointCloud = makeToolBar(MainWindow, "toolbarPointCloud", Qt::TopToolBarArea);
    toolbarPointCloud->setAllowedAreas(Qt::AllToolBarAreas);

    dockWidgetLog = new QDockWidget(MainWindow);
    dockWidgetLog->setObjectName(QStringLiteral("dockWidgetLog"));
    // Ignored makes the layout disregard the width hint, so the contents don't dictate a width;
    // Maximum takes the height hint as an upper limit.
    QSizePolicy dock_policy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    dockWidgetLog->setSizePolicy(dock_policy);
    // The height is 37 pixels more than the minimum of 100 given to the list inside.
    dockWidgetLog->setMinimumSize(QSize(88, 137));
    // Made without a parent; the dock adopts it in setWidget below and deletes it from then on.
    dockWidgetContents = new QWidget();
    dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    // Passing the widget to the constructor installs the layout on it, so no separate setLayout
    // call is needed.
    verticalLayout = new QVBoxLayout(dockWidgetContents);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    listWidgetLog = new WidgetLog(dockWidgetContents);
    listWidgetLog->setObjectName(QStringLiteral("listWidgetLog"));
    // With both directions ignored the list takes whatever room it gets, and long messages don't
    // widen the dock. Only the minimum height on the next line keeps it from collapsing.
    listWidgetLog->setSizePolicy(QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    listWidgetLog->setMinimumSize(QSize(0, 100));
    verticalLayout->addWidget(listWidgetLog);
    // Comes after the layout is in place, because Qt may not show a dock's contents if their
    // layout is added later.
    dockWidgetLog->setWidget(dockWidgetContents);
    MainWindow->addDockWidget(Qt::BottomDockWidgetArea, dockWidgetLog);

    // From here on the containers are filled, and the order of calls is the order on screen. A
    // menu is inserted through its menuAction, which opens it.
    menubar->addAction(menuFile->menuAction());
    menubar->addAction(menuView->menuAction());
    menubar->addAction(menuHelp->menuAction());
    menuFile->addAction(actionFileOpen);
    menuFile->addAction(actionFileSave);
    menuFile->addSeparator();
    menuFile->addAction(menuRecentFiles->menuAction());
    menuFile->addAction(actionExit);
    // Besides being a command, Clear is the anchor of this menu: createFileActions inserts the
    // recent files and a separator in front of it, so it has to be here already.
    menuRecentFiles->addAction(actionClearRecentFiles);
    // These six submenus appear under View in the order of the list.
    for (QMenu *menu :
         {menuView_Mode, menuView_Directions, menuView_Center, menuPoint_Color, menuPoint_Size, menuOptions})
        menuView->addAction(menu->menuAction());
    menuView->addSeparator();
    menuView->addAction(menuType_Here->menuAction());
    menuView_Mode->addActions({actionPerspectiveMode, actionOrthographicMode});
    // The view tool bar offers the same seven directions in a different order, so a change to the
    // set has to be made in both lists.
    menuView_Directions->addActions({actionViewTop, actionViewBottom, actionViewLeft, actionViewRight, actionViewFront,
                                     actionViewBack, actionViewPanorama});
    menuView_Center->addActions({actionCenterAuto, actionCenterManual});
    menuPoint_Color->addActions({actionColoringHeight, actionColoringIntensity, actionColoringGPSTime,
                                 actionColoringReturnNumber, actionColoringClassification, actionColoringRGB,
                                 actionColoringNumberOfReturns, actionColoringUnique});
    menuPoint_Size->addActions({actionPointSizeIncrease, actionPointSizeDecrease});
    // Background Color is also a position mark: the toggles of the Sun Direction and Roaming docks
    // go in front of it, here and in the view tool bar. Moving it moves them too.
    menuOptions->addActions({actionShowAxes, actionShowLegend, actionShowPivot, actionShowBoundingBox,
                             actionBackgroundColor, actionSnapshot});
    menuHelp->addAction(actionAbout);

    // The bars share the action objects with the menus. Disabling or checking an action therefore
    // shows in both places, and a single connection serves both.
    toolbarFile->addActions({actionFileOpen, actionFileSave});
    toolbarView->addActions({actionPerspectiveMode, actionOrthographicMode});
    toolbarView->addSeparator();
    toolbarView->addActions({actionCenterAuto, actionCenterManual});
    toolbarView->addSeparator();
    toolbarView->addActions({actionViewTop, actionViewLeft, actionViewBottom, actionViewFront, actionViewRight,
                             actionViewBack, actionViewPanorama});
    toolbarView->addSeparator();
    // The scale bar switch is placed only here, not in the Options menu, which otherwise lists the
    // same actions.
    toolbarView->addActions({actionShowPivot, actionShowAxes, actionShowLegend, actionShowScaleBar,
                             actionShowBoundingBox, actionBackgroundColor, actionSnapshot});
    toolbarPointCloud->addActions({actionPointSizeDecrease, actionPointSizeIncrease});
    toolbarPointCloud->addSeparator();
    // Holds the same eight colorings as the Point Color menu, with RGB and number of returns
    // swapped.
    toolbarPointCloud->addActions({actionColoringHeight, actionColoringIntensity, actionColoringGPSTime,
                                   actionColoringReturnNumber, actionColoringClassification,
                                   actionColoringNumberOfReturns, actionColoringRGB, actionColoringUnique});
    // An action appended to this bar later stands behind this separator, apart from the colorings.
    toolbarPointCloud->addSeparator();

    // Must stay last, since it dereferences the actions, menus, bars and dock created above.
    retranslateUi(MainWindow);
}

// Changes texts only and creates nothing, so it can be called again after a change of language.
// Actions the window creates for itself, such as the recent files, are not in the table and keep
// their texts.
void Ui_MainWindow::retranslateUi(QMainWindow *MainWindow) {
    // Only a first title, which updateWindowTitle replaces with the model's name. Calling
    // retranslateUi again brings this one back until updateWindowTitle runs once more.
    MainWindow->setWindowTitle(translate("MainWindow"));
    for (const ActionEntry &entry : kActions) {
        QAction *action = this->*entry.member;
        action->setText(translate(entry.text));
        // Without a tool tip of its own an action shows one that Qt derives from its text, so
        // About or Snapshot follow the language through setText above.
        if (entry.tool_tip != nullptr)
            action->setToolTip(translate(entry.tool_tip));
    }
    // A menu's title is also the text of its menuAction, so the entries in the menu bar and in
    // parent menus change along with it.
    menuFile->setTitle(translate("File"));
    menuRecentFiles->setTitle(translate("Recent Files"));
    menuView->setTitle(translate("View"));
    menuView_Mode->setTitle(translate("View Mode"));
    menuView_Directions->setTitle(translate("View Directions"));
    menuView_Center->setTitle(translate("View Center"));
    menuPoint_Color->setTitle(translate("Point Color"));
    menuPoint_Size->setTitle(translate("Point Size"));
    menuOptions->setTitle(translate("Options"));
    menuType_Here->setTitle(translate("Type Here"));
    menuHelp->setTitle(translate("Help"));
    // Qt shows these titles in the window's context menu for hiding and showing bars, and on a bar
    // that floats.
    toolbarFile->setWindowTitle(translate("toolBar"));
    toolbarView->setWindowTitle(translate("toolBar"));
    toolbarPointCloud->setWindowTitle(translate("toolBar_2"));
    // Serves as the dock's caption and as the text of its toggle action.
    dockWidgetLog->setWindowTitle(translate("Console"));
}
