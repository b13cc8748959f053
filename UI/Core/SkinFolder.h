#pragma once
// The skin's image folder for helpers that build image paths, kept in one
// place: "://Image" until a skin manager exists.
#include <QString>

QString uiSkinFolder();
