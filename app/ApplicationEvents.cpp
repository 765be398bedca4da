/*
 * Forwards activation to a callback read at each signal, so it may be set later.
 */
#include "app/ApplicationEvents.h"

#include "app/Application.h"

namespace app {

TApplicationEvents::TApplicationEvents(TApplication &application, QObject *parent) : QObject(parent)
{
    // The context argument this ends the connection when destroyed.
    connect(&application, &TApplication::Activated, this, [this] {
        Guard([this] {
            if (OnActivate)
                OnActivate();
        });
    });
}

} // namespace app
