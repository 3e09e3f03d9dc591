/*
 * Defines the seven categories the header declares, each under its "pixamoor." name, with warnings
 * as the lowest level shown until logging rules say otherwise.
 */
#include "platform/LogCategories.h"

Q_LOGGING_CATEGORY(lcWeb, "pixamoor.web", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStream, "pixamoor.stream", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpload, "pixamoor.upload", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCapture, "pixamoor.capture", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHistory, "pixamoor.history", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdate, "pixamoor.update", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "pixamoor.settings", QtWarningMsg)
