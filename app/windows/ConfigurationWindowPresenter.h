#pragma once

class ConfigurationWindowController;

// How a category shows its configuration window over the main window while
// the rest of the application waits. Each front end supplies one: the
// desktop app shows a modal child window over the blurred main window, the
// command line applies its options and closes at once, a test records.
// Everything here runs on the main thread.
class ConfigurationWindowPresenter {
  public:
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };

    virtual ~ConfigurationWindowPresenter() = default;

    // Blurs the main window, attaches the window above it at placement(),
    // and runs it modally: returns when the window's OK button ends the run.
    // The category has handed its data to the controller before.
    virtual void presentAndWait(ConfigurationWindowController& controller) = 0;
    // After the category has computed its totals: ends the modal session,
    // detaches and closes the window, and removes the blur.
    virtual void endPresentation(ConfigurationWindowController& controller) = 0;

    // Centred horizontally over the main window, its top edge 70 points
    // below the main window's top edge (bottom-left origin, y upwards).
    // Without a main window the main frame is empty.
    static Rect placement(const Rect& mainWindow, double width, double height) {
        return {mainWindow.x + (mainWindow.width - width) * 0.5,
                mainWindow.y + mainWindow.height - height - 70, width, height};
    }

    // The front end's presenter; none shows nothing and returns at once.
    static void setShared(ConfigurationWindowPresenter* presenter);
    static ConfigurationWindowPresenter* shared();

    // The whole procedure for one category: present, let the category total
    // up (`afterClose`), end. Without a presenter only `afterClose` runs.
    template <class AfterClose>
    static void run(ConfigurationWindowController& controller, AfterClose afterClose) {
        ConfigurationWindowPresenter* presenter = shared();
        if (presenter)
            presenter->presentAndWait(controller);
        afterClose();
        if (presenter)
            presenter->endPresentation(controller);
    }
};
