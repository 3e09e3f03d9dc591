#pragma once

// How the main window first appears. A hidden start must leave the user a way back: the tray
// icon where there is a tray, else a minimised window; and no hiding before a camera is chosen,
// since the first show is where it is chosen. Headless runs never hide: nobody could bring the
// window back, and the first show is what starts capture there.
enum class StartShow {
    Normal,
    Minimised,
    Tray,
};

StartShow ChooseStartShow(bool hideWanted, bool driverConnected, bool headless, bool trayAvailable);
