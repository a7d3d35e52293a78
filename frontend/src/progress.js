// The status-line text for a "download_progress" record.

// Rounds to the nearest whole number, halves away from zero: Math.round alone
// takes -2.5 to -2. A result of -0 becomes 0.
export function roundHalfAwayFromZero(x) {
  const r = Math.sign(x) * Math.round(Math.abs(x))
  return r === 0 ? 0 : r
}

export function progressText({ size, total, percent }) {
  const whole = (x) => String(roundHalfAwayFromZero(x))
  return (
    'Scarico aggiornamenti ' + whole(percent) + '% (' + whole(size * 0.001) + ' Kb / ' +
    whole(total * 0.001) + ' Kb) ...'
  )
}
