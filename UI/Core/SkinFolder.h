#pragma once
// The skin's image folder for helpers that build image paths: the skin
// manager's skinPath(), or "://Image" where no manager exists (tools, tests).
#include <QString>

QString uiSkinFolder();
