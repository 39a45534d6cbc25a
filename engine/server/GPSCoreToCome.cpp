// The operations of the engine's interface whose work belongs to the floors
// of the engine still to come (virtual exploration and routes): each answers
// E_NOTIMPL and touches none of its parameters.
#include "engine/core/GPSCore.h"

HRESULT GPSCore::DestinationSetByAddress(IAddressObject*) { return E_NOTIMPL; }  // 86
HRESULT GPSCore::DestinationWhereIs(Mode, IDescriptionConfigurationObject*, BSTR*) { return E_NOTIMPL; }  // 90
