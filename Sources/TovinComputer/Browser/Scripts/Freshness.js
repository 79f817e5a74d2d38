// The guard of one element as the reading that numbered it recorded it: a digest of the page key
// and the element's guard. Called with the element's node number; null before any reading.
(function (node) {
  const c = window.__tovinFast;
  return c && c.doc === document ? c.check(node) : null;
})
