// How the page looks in the 640x480 window, and that it is self-contained.
import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { createRequire } from 'node:module'
import { after, before, test } from 'node:test'
import { fileURLToPath } from 'node:url'
import { artifactFolder, launchBrowser, openPage } from './harness.mjs'

// The icons Vuetify's components show, from its own "mdi" icon set.
const frontend = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../frontend')
const VUETIFY_MDI_ICONS = [
  ...new Set(
    readFileSync(
      createRequire(path.join(frontend, 'package.json')).resolve(
        'vuetify/lib/services/icons/presets/mdi.js',
      ),
      'utf8',
    ).match(/mdi-[a-z0-9-]+/g),
  ),
]

let browser
before(async () => {
  browser = await launchBrowser()
})
after(() => browser?.close())

// Decodes a PNG in the browser; returns a function giving [r, g, b, a] at x, y.
async function decodePng(png) {
  const page = await browser.newPage()
  try {
    const { width, base64 } = await page.evaluate(async (b64) => {
      const image = new Image()
      image.src = 'data:image/png;base64,' + b64
      await image.decode()
      const canvas = document.createElement('canvas')
      canvas.width = image.width
      canvas.height = image.height
      const g = canvas.getContext('2d')
      g.drawImage(image, 0, 0)
      const data = g.getImageData(0, 0, image.width, image.height).data
      const url = await new Promise((resolve) => {
        const reader = new FileReader()
        reader.onload = () => resolve(reader.result)
        reader.readAsDataURL(new Blob([data]))
      })
      return { width: image.width, base64: url.slice(url.indexOf(',') + 1) }
    }, png.toString('base64'))
    const rgba = Buffer.from(base64, 'base64')
    return (x, y) => [...rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 4)]
  } finally {
    await page.close()
  }
}

const GREEN = [0x22, 0x54, 0x00, 255]
const WHITE = [255, 255, 255, 255]
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2)

test('screenshot: logo on the green background, white status bar at the bottom', async () => {
  const p = await openPage(browser, { width: 640, height: 480 })
  try {
    await p.emit('set_version', '1.0.7')
    await p.waitForLogo()
    await p.page.evaluate(() => document.fonts.ready)
    const png = await p.page.screenshot()
    const file = path.join(artifactFolder(), 'launcher-page-640x480.png')
    writeFileSync(file, png)

    const at = await decodePng(png)
    for (const [x, y] of [[320, 40], [620, 20], [10, 240], [630, 240], [320, 420]]) {
      assert.ok(near(at(x, y), GREEN), `green at ${x},${y}: ${at(x, y)} (see ${file})`)
    }
    const chipGrey = [0x55, 0x55, 0x55, 255]
    assert.ok(near(at(4, 12), chipGrey), `version label grey at 4,12: ${at(4, 12)} (see ${file})`)
    for (const [x, y] of [[2, 477], [320, 478], [637, 470]]) {
      assert.ok(near(at(x, y), WHITE), `white at ${x},${y}: ${at(x, y)} (see ${file})`)
    }
    // The logo stands in the middle: light pixels of the cards and the word mark.
    let light = 0
    for (let y = 150; y < 330; y += 2) {
      for (let x = 64; x < 576; x += 2) if (at(x, y).slice(0, 3).every((v) => v > 200)) light++
    }
    assert.ok(light > 500, `only ${light} light pixels in the logo area (see ${file})`)
    assert.deepEqual(p.pageErrors, [])
  } finally {
    await p.close()
  }
})

test('content taller than the window is cut off without a vertical scroll bar', async () => {
  const p = await openPage(browser, { width: 640, height: 160 })
  try {
    await p.emit('set_version', '1.0.7')
    await p.waitForLogo()
    const measure = () =>
      p.page.evaluate(() => {
        const html = document.documentElement
        return {
          taller: html.scrollHeight > html.clientHeight,
          barWidth: window.innerWidth - html.clientWidth,
        }
      })
    assert.deepEqual(await measure(), { taller: true, barWidth: 0 })

    // A page that does scroll shows a bar here, so the measure above is meaningful.
    await p.page.evaluate(() =>
      document.documentElement.style.setProperty('overflow-y', 'scroll', 'important'),
    )
    assert.ok((await measure()).barWidth > 0, 'this browser shows no scroll bars at all')
  } finally {
    await p.close()
  }
})

// The logo does not wait to be seen: it loads in a window too short to show
// it, and its box has the picture's proportions from the first layout on, so
// nothing moves when the picture arrives.
test('the logo loads out of view and keeps its proportions from the start', async () => {
  const p = await openPage(browser, { width: 640, height: 40 })
  try {
    const box = () =>
      p.page.evaluate(() => {
        const r = document.querySelector('.v-image').getBoundingClientRect()
        return { top: r.top, ratio: r.width / r.height }
      })
    const first = await box()
    assert.ok(first.top > 40, `the logo is in view (top ${first.top}), so the test shows nothing`)
    assert.ok(Math.abs(first.ratio - 2385 / 639) < 0.02, `box proportions ${first.ratio}`)
    await p.page.waitForFunction(
      () =>
        [...document.querySelectorAll('.v-image__image')].some((e) =>
          e.style.backgroundImage.includes('data:image/png;base64,'),
        ),
      null,
      { timeout: 10000 },
    )
    assert.deepEqual(p.pageErrors, [])
  } finally {
    await p.close()
  }
})

// The logo is on screen, fully opaque, in the very first state in which its
// picture is set: no fade or other transition comes between the loaded
// picture and the settled page.
test('the logo appears at once, without a fade', async () => {
  const watchLogo = `
    window.logoFirstShown = null
    new MutationObserver(() => {
      if (window.logoFirstShown) return
      const image = [...document.querySelectorAll('.v-image__image')].find((e) =>
        e.style.backgroundImage.includes('data:image/png;base64,'))
      if (!image) return
      const chain = []
      for (let e = image; e && !e.classList.contains('v-image'); e = e.parentElement) {
        chain.push(...e.classList)
      }
      window.logoFirstShown = {
        transitionClasses: chain.filter((c) => c.includes('transition')),
        opacity: getComputedStyle(image).opacity,
      }
    }).observe(document, { subtree: true, childList: true, attributes: true })`
  const p = await openPage(browser, undefined, { beforePage: watchLogo })
  try {
    await p.waitForLogo()
    assert.deepEqual(await p.page.evaluate(() => window.logoFirstShown), {
      transitionClasses: [],
      opacity: '1',
    })
    assert.deepEqual(p.pageErrors, [])
  } finally {
    await p.close()
  }
})

test('loads nothing: logo and icon font come inlined with the two page files', async () => {
  const p = await openPage(browser)
  try {
    await p.waitForLogo()
    const font = await p.page.evaluate(async () => {
      const faces = await document.fonts.load('24px "Material Design Icons"')
      return faces.map((f) => f.status)
    })
    assert.deepEqual(font, ['loaded'])
    const icon = await p.page.evaluate(() => {
      const i = document.createElement('i')
      i.className = 'v-icon mdi mdi-check'
      document.body.appendChild(i)
      return getComputedStyle(i, '::before').content
    })
    assert.notEqual(icon, 'none')
    assert.deepEqual(p.requests, [])
    assert.deepEqual(p.pageErrors, [])
  } finally {
    await p.close()
  }
})

// The style sheet brings its own faces, so the page looks the same whatever
// the machine has installed: Roboto in the two weights the page sets its
// texts in, and the icon font with every icon Vuetify's components can show.
test('fonts come inside the style sheet: Roboto regular and medium, and the icons', async () => {
  const p = await openPage(browser)
  try {
    await p.emit('set_version', '1.0.7')
    await p.waitForLogo()
    const fonts = await p.page.evaluate(async () => {
      const faces = (family) =>
        [...document.fonts]
          .filter((f) => f.family.replace(/["']/g, '') === family)
          .map((f) => ({ weight: f.weight, style: f.style }))
      const loaded = async (font, text) =>
        (await document.fonts.load(font, text)).map((f) => [f.family.replace(/["']/g, ''), f.status])
      const familyOf = (selector) =>
        getComputedStyle(document.querySelector(selector)).fontFamily.split(',')[0].replace(/["']/g, '')
      return {
        roboto: faces('Roboto'),
        regular: await loaded('400 16px Roboto', 'Controllo aggiornamenti àèéìòù'),
        medium: await loaded('500 16px Roboto', 'Zentivarollo'),
        status: familyOf('footer.v-footer span'),
        chip: familyOf('.v-chip'),
      }
    })
    assert.deepEqual(fonts.roboto, [
      { weight: '400', style: 'normal' },
      { weight: '500', style: 'normal' },
    ])
    assert.deepEqual(fonts.regular, [['Roboto', 'loaded']])
    assert.deepEqual(fonts.medium, [['Roboto', 'loaded']])
    assert.equal(fonts.status, 'Roboto')
    assert.equal(fonts.chip, 'Roboto')

    // Every icon of Vuetify's mdi set is drawn from the icon font: its glyphs
    // are square, one em wide, where a missing one would fall back to a
    // narrower face.
    const icons = await p.page.evaluate(async (names) => {
      await document.fonts.load('24px "Material Design Icons"')
      const g = document.createElement('canvas').getContext('2d')
      g.font = '24px "Material Design Icons"'
      return names.map((name) => {
        const i = document.createElement('i')
        i.className = 'v-icon mdi ' + name
        document.body.appendChild(i)
        const content = getComputedStyle(i, '::before').content
        i.remove()
        const glyph = JSON.parse(content === 'none' ? '""' : content)
        return [name, [...glyph].length === 1 ? g.measureText(glyph).width : null]
      })
    }, VUETIFY_MDI_ICONS)
    assert.deepEqual(
      icons.filter(([, width]) => width !== 24),
      [],
      'icons without their glyph (name, drawn width)',
    )
    assert.deepEqual(p.requests, [])
  } finally {
    await p.close()
  }
})
