// Work in progress: replaced by the implementation.
#include "engine/core/GPSCore.h"
#include "engine/routes/RouteObject.h"

CRouteObject* GPSCore::CurrentRoute() const { return static_cast<CRouteObject*>(m_pCurrentRoute.get()); }

HRESULT GPSCore::RouteSet(IRouteObject*) { return E_NOTIMPL; }  // 78
HRESULT GPSCore::RouteGet(IRouteObject**) { return E_NOTIMPL; }  // 79
HRESULT GPSCore::RouteClose() { return E_NOTIMPL; }  // 80
HRESULT GPSCore::RouteReverse(VARIANT_BOOL*) { return E_NOTIMPL; }  // 81
HRESULT GPSCore::RouteCreateAutomatic(Mode, IRouteConfigurationObject*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 84
HRESULT GPSCore::RouteRecalculate(Mode, VARIANT_BOOL*) { return E_NOTIMPL; }  // 85
HRESULT GPSCore::RouteRecalculateOriginal(VARIANT_BOOL*) { return E_NOTIMPL; }  // 156
