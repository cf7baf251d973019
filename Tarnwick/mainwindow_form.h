#ifndef TARNWICK_MAINWINDOW_FORM_H
#define TARNWICK_MAINWINDOW_FORM_H

class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QVBoxLayout;
class QWidget;
class WidgetLog;

// The main window's form: its actions, menus, tool bars, status bar and log dock. The widgets belong to
// the window through Qt's parent links; the form only keeps pointers to them.
class Ui_MainWindow {
public:
    QAction *actionFileOpen;
    QAction *actionFileSave;
    QAction *actionPerspectiveMode;
    QAction *actionOrthographicMode;
    QAction *actionViewTop;
    QAction *actionViewBottom;
    QAction *actionViewLeft;
    QAction *actionViewRight;
    QAction *actionViewFront;
    QAction *actionViewBack;
    QAction *actionViewPanorama;
    QAction *actionCenterAuto;
    QAction *actionCenterManual;
    QAction *actionColoringHeight;
    QAction *actionColoringIntensity;
    QAction *actionColoringUnique;
    QAction *actionPointSizeIncrease;
    QAction *actionPointSizeDecrease;
    QAction *actionBackgroundColor;
    QAction *actionAbout;
    QAction *actionExit;
    QAction *actionClearRecentFiles;
    QAction *actionSnapshot;
    QAction *actionShowAxes;
    QAction *actionShowLegend;
    QAction *actionShowPivot;
    QAction *actionColoringGPSTime;
    QAction *actionColoringClassification;
    QAction *actionColoringReturnNumber;
    QAction *actionColoringNumberOfReturns;
    QAction *actionShowScaleBar;
    QAction *actionColoringRGB;
    QAction *actionCrossSection;
    QAction *actionScalarField;
    QAction *actionShowBoundingBox;
    QWidget *centralwidget;
    QMenuBar *menubar;
    QMenu *menuFile;
    QMenu *menuRecentFiles;
    QMenu *menuView;
    QMenu *menuView_Mode;
    QMenu *menuView_Directions;
    QMenu *menuView_Center;
    QMenu *menuPoint_Color;
    QMenu *menuPoint_Size;
    QMenu *menuOptions;
    QMenu *menuType_Here;
    QMenu *menuHelp;
    QStatusBar *statusbar;
    QToolBar *toolbarFile;
    QToolBar *toolbarView;
    QToolBar *toolbarPointCloud;
    QDockWidget *dockWidgetLog;
    QWidget *dockWidgetContents;
    QVBoxLayout *verticalLayout;
    WidgetLog *listWidgetLog;

    // Builds every widget of the form into the window, then sets the texts with retranslateUi.
    void setupUi(QMainWindow *MainWindow);
    // Every visible text, translatable in the context "MainWindow".
    void retranslateUi(QMainWindow *MainWindow);
};

#endif
