// Query parameters with the unset filters left out: the list routes filter on every parameter they are given.
export function givenOnly(params) {
  return Object.fromEntries(Object.entries(params).filter(([, v]) => v !== undefined && v !== null && v !== ''))
}
