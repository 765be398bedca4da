#pragma once
// The application's events as a component of the form: it passes on the application
// object's activation, so that the form can handle it like any control's event.

#include <QObject>

#include <functional>

namespace app {

class TApplication;

class TApplicationEvents : public QObject {
    Q_OBJECT
public:
    explicit TApplicationEvents(TApplication &application, QObject *parent = nullptr);

    // The program became the active application (see TApplication::Activated).
    std::function<void()> OnActivate;
};

} // namespace app
