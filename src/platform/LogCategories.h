#pragma once

#include <QLoggingCategory>

// One logging category per subsystem, all silent below warnings. A maintainer turns one on with
// QT_LOGGING_RULES, e.g. QT_LOGGING_RULES="pixamoor.web.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcWeb)      // pixamoor.web: connections accepted and closed
Q_DECLARE_LOGGING_CATEGORY(lcStream)   // pixamoor.stream: live stream viewers joining and leaving
Q_DECLARE_LOGGING_CATEGORY(lcUpload)   // pixamoor.upload: uploads begun and ended, with their time
Q_DECLARE_LOGGING_CATEGORY(lcCapture)  // pixamoor.capture: capture cycles and their time
Q_DECLARE_LOGGING_CATEGORY(lcHistory)  // pixamoor.history: writes of the history file
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)   // pixamoor.update: update checks and their outcome
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // pixamoor.settings: the settings file read and written
