// The facade's head images, company apps and update information.
#include "Orvel.h"

#include "business/BusApp.h"
#include "business/BusPhoto.h"
#include "business/BusinessManager.h"
#include "business/UpdateVersion.h"

// Hands the request to the photo module, which puts the picture it holds now into out; before
// init() the call only logs and out keeps whatever the caller had in it.
void COrvel::loadHeadImage(const UnicodeString& id, int kind, CPhoto& out) {
    if (ready("loadHeadImage")) {
        m_businessManager->busPhoto()->requestImage(id, kind, out);
    }
}

void COrvel::requestAppList(const UnicodeString& companyId) {
    if (ready("requestAppList")) {
        m_businessManager->busApp()->requestAppList(companyId);
    }
}

void COrvel::requestWebApp(const UnicodeString& appId) {
    if (ready("requestWebApp")) {
        m_businessManager->busApp()->requestWebApp(appId);
    }
}

// False has two meanings here: no newer version, or a call before init(). In the second case the
// three texts are left untouched.
bool COrvel::getNewVersionInfo(UnicodeString& version, UnicodeString& description,
                               UnicodeString& installerPath) {
    if (!ready("getNewVersionInfo")) {
        return false;
    }
    return m_businessManager->updateVersion()->getUpdateInfo(version, description, installerPath);
}
