// The start document's copy of the first frame (first-frame.html) lies over
// the page until the page shows its own logo; the two look the same, so the
// hand-over shows no change. Without a copy (a page loaded on its own) there
// is nothing to do.
export function dropFirstFrame() {
  const frame = document.getElementById('zv-first-frame')
  if (frame) frame.remove()
}
