/*
 * Normal unless hiding is wanted, a driver is connected and the run has a display.
 */
#include "app/StartShow.h"

StartShow ChooseStartShow(bool hideWanted, bool driverConnected, bool headless, bool trayAvailable)
{
    if (!hideWanted || !driverConnected || headless)
        return StartShow::Normal;
    return trayAvailable ? StartShow::Tray : StartShow::Minimised;
}
