// The logo. Its loading and decoding start as soon as the page script runs,
// ahead of Vue and Vuetify, instead of once the image has been mounted and
// seen; `v-img` then finds the picture ready. The early image stays
// referenced so that its decoded picture is kept.
import logo from './assets/logo.png'

const early = new Image()
early.src = logo
if (early.decode) early.decode().catch(() => {})

export const logoImage = early

// The picture's own proportions (2385 by 639), so that its box has its
// height before the picture has loaded.
export const logoAspectRatio = 2385 / 639

export default logo
