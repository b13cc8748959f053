#pragma once
// The text view of a history text row: the kit's history text view whose
// pictures (faces) are read once for all rows. Only pictures of the program
// and of local files are shown; no address is ever fetched.
#include "UI/Core/HistoryTextEdit.h"

class CHistoryTextView : public CHistoryTextEdit {
    Q_OBJECT
public:
    explicit CHistoryTextView(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;
};
