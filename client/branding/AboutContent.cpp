/*
 * Hands the parent to QWidget, which deletes this body with it.
 */
#include "client/branding/AboutContent.h"

AboutContent::AboutContent(QWidget* parent) : QWidget(parent) {}
