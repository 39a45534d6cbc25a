// Work in progress: replaced by the implementation.
#include "engine/core/GPSCore.h"
#include "engine/surroundings/VirtualExploration.h"

void GPSCore::ExplorationDeleter::operator()(vov::VirtualExplorationState* state) const noexcept { delete state; }

vov::VirtualExplorationState& GPSCore::Exploration() {
  if (m_pExploration == nullptr) m_pExploration.reset(new vov::VirtualExplorationState());
  return *m_pExploration;
}

HRESULT GPSCore::VirtualSet(ILocationObject*, SHORT) { return E_NOTIMPL; }  // 17
HRESULT GPSCore::VirtualForward(BSTR*) { return E_NOTIMPL; }  // 19
HRESULT GPSCore::VirtualTurnLeft(BSTR*) { return E_NOTIMPL; }  // 20
HRESULT GPSCore::VirtualTurnRight(BSTR*) { return E_NOTIMPL; }  // 21
HRESULT GPSCore::VirtualBackup(BSTR*) { return E_NOTIMPL; }  // 22
HRESULT GPSCore::VirtualSetByAddress(IAddressObject*) { return E_NOTIMPL; }  // 175
HRESULT GPSCore::VirtualSetByPOI(IPOIObject*) { return E_NOTIMPL; }  // 176
HRESULT GPSCore::VirtualCrossStreet(BSTR*) { return E_NOTIMPL; }  // 179
HRESULT GPSCore::VirtualGetOnStreetMessage(BSTR*) { return E_NOTIMPL; }  // 184
