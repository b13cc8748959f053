#include "LoginWnd.h"

#include <QLabel>
#include <QVBoxLayout>

#include "UI/Core/SkinManager.h"

CBaseLoginWnd::CBaseLoginWnd(QWidget* parent) : CFrame(parent) {}

CBaseLoginWnd::~CBaseLoginWnd() = default;

void CBaseLoginWnd::loginSucceeded() {
    m_loginSucceeded = true;
    close();
}

CLoginWnd::CLoginWnd() {
    QString product;
    if (CSkinManager* skin = CSkinManager::instance()) {
        product = skin->projectName();
    }
    setObjectName(QStringLiteral("CLoginWnd"));
    setWindowTitle(product.isEmpty() ? QStringLiteral("登录")
                                     : product + QStringLiteral(" - 登录"));
    m_title = new QLabel(product, this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    resize(430, 330);
}

CLoginWnd::~CLoginWnd() = default;
