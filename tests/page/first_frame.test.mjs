// The page's first frame, as the start document carries it: painted before
// any script runs, and the page mounts over it with no visible change.
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { artifactFolder, firstFrame, launchBrowser, openPage } from './harness.mjs'

let browser
before(async () => {
  browser = await launchBrowser()
})
after(() => browser?.close())

// Waits until the first frame's logo is decoded and a frame with it has been
// rendered.
async function firstFrameSettled(page) {
  await page.evaluate(async () => {
    await document.querySelector('#zv-first-frame img').decode()
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
  })
}

// The number of pixels that differ between two screenshots of one size,
// leaving out the rectangles `skip` ({x, y, width, height} in pixels), and
// the first differing pixel.
async function differingPixels(a, b, skip) {
  const page = await browser.newPage()
  try {
    return await page.evaluate(
      async ({ a, b, skip }) => {
        const pixels = async (b64) => {
          const image = new Image()
          image.src = 'data:image/png;base64,' + b64
          await image.decode()
          const canvas = document.createElement('canvas')
          canvas.width = image.width
          canvas.height = image.height
          const g = canvas.getContext('2d')
          g.drawImage(image, 0, 0)
          return g.getImageData(0, 0, image.width, image.height)
        }
        const [one, two] = [await pixels(a), await pixels(b)]
        if (one.width !== two.width || one.height !== two.height) return { size: 'differs' }
        const skipped = (x, y) =>
          skip.some((r) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
        let count = 0
        let first = null
        for (let y = 0; y < one.height; y++) {
          for (let x = 0; x < one.width; x++) {
            const i = (y * one.width + x) * 4
            const same = [0, 1, 2, 3].every((k) => one.data[i + k] === two.data[i + k])
            if (same || skipped(x, y)) continue
            count++
            first = first || { x, y, one: [...one.data.slice(i, i + 4)], two: [...two.data.slice(i, i + 4)] }
          }
        }
        return { count, first }
      },
      { a: a.toString('base64'), b: b.toString('base64'), skip },
    )
  } finally {
    await page.close()
  }
}

// The box of the status line's text, whole pixels around it: the first frame
// has no page font of its own (it takes the system's Roboto where there is
// one), so only there may the two differ.
const textBox = (page) =>
  page.evaluate(() => {
    const r = document.querySelector('footer.v-footer span').getBoundingClientRect()
    const x = Math.floor(r.left)
    const y = Math.floor(r.top)
    return { x, y, width: Math.ceil(r.right) - x, height: Math.ceil(r.bottom) - y }
  })

test('the mounted page looks as its first frame did, outside the status text', async () => {
  const mounted = await openPage(browser, undefined, { withFirstFrame: true })
  const stages = {}
  try {
    await mounted.waitForLogo()
    await mounted.page.waitForFunction(() => !document.getElementById('zv-first-frame'))
    const shot = await mounted.page.screenshot()
    const box = await textBox(mounted.page)
    const status = (await mounted.view()).status
    const folder = artifactFolder()
    writeFileSync(path.join(folder, 'first-frame-mounted.png'), shot)

    // Before any script, and with the page's style sheet added but its script
    // not yet run: both are on screen before the page mounts.
    for (const upTo of ['document', 'style']) {
      const frame = await openPage(browser, undefined, { withFirstFrame: true, upTo })
      try {
        await firstFrameSettled(frame.page)
        stages[upTo] = await frame.page.screenshot()
        writeFileSync(path.join(folder, `first-frame-${upTo}.png`), stages[upTo])
        assert.equal(
          await frame.page.evaluate(() => document.querySelector('#zv-first-frame span').textContent),
          status,
          'the first frame shows the status text of the page',
        )
        assert.equal(await frame.page.evaluate(() => document.querySelector('.v-application')), null)
      } finally {
        await frame.close()
      }
      const diff = await differingPixels(stages[upTo], shot, [box])
      assert.deepEqual(diff, { count: 0, first: null }, `${upTo}: pixels differ (see ${folder})`)
    }
    // The comparison sees a change as small as the version label's arrival.
    await mounted.emit('set_version', '1.0.7')
    const withLabel = await mounted.page.screenshot()
    assert.ok((await differingPixels(stages.document, withLabel, [box])).count > 0)
    assert.deepEqual(mounted.pageErrors, [])
  } finally {
    await mounted.close()
  }
})

test('the first frame carries the logo inline and loads nothing', async () => {
  const frame = await openPage(browser, undefined, { withFirstFrame: true, upTo: 'document' })
  try {
    await firstFrameSettled(frame.page)
    assert.deepEqual(frame.requests, [])
    assert.match(firstFrame, /url\(data:image\/png;base64,iVBORw0KGgo/)
    assert.doesNotMatch(firstFrame, /<script/i, 'the first frame runs no script')
  } finally {
    await frame.close()
  }
})

// Until the page shows its own logo the first frame lies over it; once the
// logo is on screen the frame is gone, and with it what it would hide.
test('the first frame goes in the same frame as the page shows its logo', async () => {
  const watch = `
    window.frameAtLogo = null
    new MutationObserver(() => {
      if (window.frameAtLogo !== null) return
      const shown = [...document.querySelectorAll('.v-image__image')].some((e) =>
        e.style.backgroundImage.includes('data:image/png;base64,'))
      if (shown) window.frameAtLogo = !!document.getElementById('zv-first-frame')
    }).observe(document, { subtree: true, childList: true, attributes: true })`
  const p = await openPage(browser, undefined, { withFirstFrame: true, beforePage: watch })
  try {
    await p.waitForLogo()
    assert.equal(await p.page.evaluate(() => window.frameAtLogo), false)
    await p.emit('set_version', '1.0.7')
    assert.equal((await p.view()).chip, 'v1.0.7')
    assert.deepEqual(p.pageErrors, [])
  } finally {
    await p.close()
  }
})
