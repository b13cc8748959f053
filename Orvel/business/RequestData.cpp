/*
 * Copies the request fields only from another request; any other source fills just the base part.
 */
#include "RequestData.h"

void CRequestData::copyFrom(const CBasicData& source) {
    CBasicData::copyFrom(source);
    if (const auto* request = dynamic_cast<const CRequestData*>(&source)) {
        type = request->type;
        param = request->param;
        parameters = request->parameters;
    }
}
